/*
 * Turns one TrueType font into the text of one subfont by running the readers and writers in a
 * fixed order. The readers fill the font record and the Big5 map, which the character loop then
 * uses to go from code to glyph index to outline. One text buffer, one glyph and one current point
 * are shared by the whole loop.
 */
#include "fontgen/make_subfont.h"

#include <cstdio>

#include "big5/subfont.h"
#include "fontgen/outline.h"
#include "fontgen/truetype_reader.h"
#include "fontgen/type1_writer.h"

namespace fontgen {

namespace {

std::string CodeText(const big5::Big5Pair& code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X", code.lead, code.trail);
  return buf;
}

}  // namespace

bool MakeSubfont(std::span<const uint8_t> ttf, const SubfontRequest& request, std::string& out,
                 std::string& messages, std::FILE* stream) {
  out.clear();
  const dvi::ByteReader file(ttf);
  FontFile font;
  Big5Map map;
  std::string error;
  std::string note;
  if (!readface(file, request.face, font, error, note) || !readtables(file, font, error) ||
      !readhead(file, font, error)) {
    messages += error + "\n";
    return false;
  }
  if (!note.empty()) messages += note + "\n";
  switch (readcmap(file, font, map, error)) {
    case CmapResult::kLoaded:
      break;
    case CmapResult::kNotFound:
      messages += "Not found format 2 mapping\n";
      return false;
    case CmapResult::kBroken:
      messages += error + "\n";
      return false;
  }

  // Pieces of this size keep the buffer's pages few and warm; a whole subfont is about a megabyte.
  constexpr size_t kPiece = 1 << 16;
  // Without a stream this succeeds and keeps the text, so the buffer grows to the whole subfont.
  auto flush = [&] {
    if (stream == nullptr) return true;
    const bool written = std::fwrite(out.data(), 1, out.size(), stream) == out.size();
    out.clear();
    return written;
  };
  // The buffer is tested only after a whole character, so it can pass kPiece; the second piece
  // leaves room for that.
  out.reserve(stream != nullptr ? 2 * kPiece : 1 << 20);
  writeheader(out, request.subfont, request.fontname, request.uidprefix);
  GlyphOutline glyph;
  CurrentPoint current;
  for (int c = 0; c < big5::kSubfontSize; ++c) {
    const big5::Big5Pair code = big5::SubfontToBig5(request.subfont, c);
    const int32_t index = big5glyph(map, code.lead, code.trail);
    if (index == kOutsideArray) {
      // The glyph still holds the previous character's contours, which would be drawn again here.
      glyph.contourcount = 0;
      messages += "Big5 code " + CodeText(code) + ": the map points outside its glyph index array\n";
    } else {
      switch (readglyph(file, font, static_cast<uint32_t>(index), glyph, error, request.components)) {
        case GlyphResult::kRead:
          break;
        case GlyphResult::kComposite:
          messages += "Font error or composite font\n";
          break;
        case GlyphResult::kBroken:
          messages += "Font error in Big5 code " + CodeText(code) + ": " + error + "\n";
          break;
      }
    }
    // Unmapped and unreadable characters get their entry too, which keeps the numbering fixed:
    // code 0 is character 1, code 255 is 256.
    charbegin(out, c + 1, current);
    outline(glyph, current, out);
    charend(out);
    // Once a write has failed nothing more can reach the reader; making the rest would be wasted.
    if (out.size() >= kPiece && !flush()) return false;
  }
  writetrailer(out);
  // Sends the last piece, usually shorter than kPiece, with the trailer.
  return flush();
}

}  // namespace fontgen
