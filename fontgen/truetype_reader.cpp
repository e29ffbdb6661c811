#include "fontgen/truetype_reader.h"

#include <algorithm>
#include <cstring>

namespace fontgen {

namespace {

constexpr int64_t kCmapHeaderSize = 518;  // format, length, language (6 bytes) and the 256 keys

}  // namespace

bool readtables(const dvi::ByteReader& font_file, FontFile& font, std::string& error) {
  const dvi::ByteReader file(font_file.bytes());  // its own failure flag
  if (file.has(0, 4) && std::memcmp(file.data(), "ttcf", 4) == 0) {
    error = "Font collections are not supported";
    return false;
  }
  const uint16_t tables = file.uint2(4);
  if (file.failed() || !file.has(12, 16 * int64_t{tables})) {
    error = "Font file too short for its table directory";
    return false;
  }
  bool found[4] = {};
  static constexpr const char* kTags[4] = {"cmap", "loca", "glyf", "head"};
  uint32_t* offsets[4] = {&font.cmapoffset, &font.locaoffset, &font.glyfoffset, &font.headoffset};
  uint32_t localength = 0;
  for (int64_t i = 0; i < tables; ++i) {
    const int64_t at = 12 + 16 * i;
    for (int t = 0; t < 4; ++t) {
      if (std::memcmp(file.data() + at, kTags[t], 4) != 0) continue;
      found[t] = true;
      *offsets[t] = file.ulong(at + 8);
      if (t == 1) localength = file.ulong(at + 12);
    }
  }
  for (int t = 0; t < 4; ++t) {
    if (!found[t]) {
      error = std::string("Missing ") + kTags[t] + " table";
      return false;
    }
    if (*offsets[t] > file.size()) {
      error = std::string("Font file truncated: the ") + kTags[t] + " table lies past its end";
      return false;
    }
  }
  font.localength = static_cast<uint32_t>(std::min<int64_t>(localength, file.size() - font.locaoffset));
  return true;
}

bool readhead(const dvi::ByteReader& font_file, FontFile& font, std::string& error) {
  const dvi::ByteReader file(font_file.bytes());
  const int64_t at = font.headoffset;
  if (!file.has(at, 54)) {
    error = "Font file truncated in the head table";
    return false;
  }
  font.unitsperem = file.uint2(at + 18);
  font.fontxmin = file.int2(at + 36);
  font.fontymin = file.int2(at + 38);
  font.fontymax = file.int2(at + 42);
  font.shortloca = file.int2(at + 50) == 0;
  if (font.unitsperem == 0) {
    error = "unitsPerEm is 0 in the head table";
    return false;
  }
  return true;
}

CmapResult readcmap(const dvi::ByteReader& font_file, const FontFile& font, Big5Map& map,
                    std::string& error) {
  const dvi::ByteReader file(font_file.bytes());
  const int64_t cmap = font.cmapoffset;
  const uint16_t records = file.uint2(cmap + 2);
  if (file.failed() || !file.has(cmap, 4 + 8 * int64_t{records})) {
    error = "Font file truncated in the cmap table";
    return CmapResult::kBroken;
  }
  for (int64_t r = 0; r < records; ++r) {
    const int64_t sub = cmap + file.ulong(cmap + 4 + 8 * r + 4);
    // A subtable outside the file cannot be the map; the search goes on as past any other format.
    if (!file.has(sub, 2) || file.uint2(sub) != 2) continue;
    const uint16_t length = file.uint2(sub + 2);
    if (!file.has(sub, 6) || !file.has(sub, length)) {
      error = "Font file truncated in the format 2 mapping";
      return CmapResult::kBroken;
    }
    if (length < kCmapHeaderSize) {
      error = "Format 2 mapping too short for its subheader keys";
      return CmapResult::kBroken;
    }
    int largest = 0;
    for (int k = 0; k < 256; ++k) {
      map.subheaderkeys[k] = static_cast<uint16_t>(file.uint2(sub + 6 + 2 * k) >> 3);
      largest = std::max<int>(largest, map.subheaderkeys[k]);
    }
    const int64_t n = largest + 1;
    if (length < kCmapHeaderSize + 8 * n) {
      error = "Format 2 mapping too short for its subheaders";
      return CmapResult::kBroken;
    }
    map.subheaders.resize(n);
    for (int64_t k = 0; k < n; ++k) {
      const int64_t at = sub + kCmapHeaderSize + 8 * k;
      Subheader& s = map.subheaders[k];
      s.firstcode = file.uint2(at);
      s.entrycount = file.uint2(at + 2);
      s.iddelta = file.int2(at + 4);
      // idRangeOffset counts from its own field, which lies 8 (n - 1 - k) + 2 bytes before the array.
      s.rangeindex = static_cast<uint16_t>(file.uint2(at + 6) - 8 * (n - 1 - k) - 2);
    }
    const int64_t array = sub + kCmapHeaderSize + 8 * n;
    map.glyphindexarray.resize((length - kCmapHeaderSize - 8 * n) / 2);
    for (size_t i = 0; i < map.glyphindexarray.size(); ++i) {
      map.glyphindexarray[i] = file.uint2(array + 2 * static_cast<int64_t>(i));
    }
    return CmapResult::kLoaded;
  }
  return CmapResult::kNotFound;
}

int32_t big5glyph(const Big5Map& map, uint8_t lead, uint8_t trail) {
  const uint16_t key = map.subheaderkeys[lead];
  // Key 0 marks a single-byte code: the font maps no two-byte code with this lead byte.
  if (key == 0) return 0;
  const Subheader& s = map.subheaders[key];
  const uint16_t i = static_cast<uint16_t>(trail - s.firstcode);
  if (i >= s.entrycount) return 0;
  const size_t at = s.rangeindex / 2 + size_t{i};
  if (at >= map.glyphindexarray.size()) return kOutsideArray;
  const uint16_t v = map.glyphindexarray[at];
  if (v == 0) return 0;
  return static_cast<uint16_t>(v + s.iddelta);
}

namespace {

// A bounds-checked walk through a glyph's flags and coordinates, read a byte at a time; kept inline
// because these bytes are most of what a subfont reads. A read past the end gives 0 and marks failure.
struct Cursor {
  const uint8_t* data;
  int64_t size;
  int64_t at;
  bool failed = false;

  uint8_t byte() {
    if (at >= size) {
      failed = true;
      return 0;
    }
    return data[at++];
  }
  int16_t int2() {
    const int hi = byte();
    return static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | byte()));
  }
};

// The deltas of one coordinate: `shortbit` marks a one-byte delta whose sign is `samebit`; with only
// `samebit` set the delta is 0; with neither, a signed 16-bit delta follows. Sums wrap at 16 bits.
void ReadCoordinates(Cursor& in, const std::vector<uint8_t>& flags, uint8_t shortbit, uint8_t samebit,
                     std::vector<int16_t>& out) {
  out.resize(flags.size());
  int16_t value = 0;
  for (size_t k = 0; k < flags.size(); ++k) {
    const uint8_t f = flags[k];
    int delta;
    if (f & shortbit) {
      const int b = in.byte();
      delta = (f & samebit) ? b : -b;
    } else if (f & samebit) {
      delta = 0;
    } else {
      delta = in.int2();
    }
    value = static_cast<int16_t>(value + delta);
    out[k] = value;
  }
}

}  // namespace

GlyphResult readglyph(const dvi::ByteReader& font_file, const FontFile& font, uint32_t glyph,
                      GlyphOutline& outline, std::string& error) {
  const dvi::ByteReader file(font_file.bytes());  // a failure here says nothing about the next glyph
  outline.contourcount = 0;
  outline.pointcount = 0;
  outline.endpts.clear();
  outline.flags.clear();
  outline.xs.clear();
  outline.ys.clear();
  const int64_t entry = font.shortloca ? 2 : 4;
  if ((int64_t{glyph} + 2) * entry > font.localength) {
    error = "glyph " + std::to_string(glyph) + " lies beyond loca";
    return GlyphResult::kBroken;
  }
  const int64_t loca = font.locaoffset + entry * glyph;
  const int64_t offset = font.shortloca ? 2 * int64_t{file.uint2(loca)} : int64_t{file.ulong(loca)};
  const int64_t next = font.shortloca ? 2 * int64_t{file.uint2(loca + 2)} : int64_t{file.ulong(loca + 4)};
  if (next == offset) return GlyphResult::kRead;

  auto broken = [&](const char* why) {
    outline.contourcount = 0;
    outline.pointcount = 0;
    error = "glyph " + std::to_string(glyph) + " " + why;
    return GlyphResult::kBroken;
  };
  const int64_t at = font.glyfoffset + offset;
  const int16_t contours = file.int2(at);
  if (file.failed()) return broken("lies past the end of the file");
  if (contours < 0) return GlyphResult::kComposite;

  int64_t p = at + 10;
  outline.endpts.resize(contours);
  for (int m = 0; m < contours; ++m, p += 2) {
    outline.endpts[m] = file.uint2(p);
    if (file.failed()) return broken("runs past the end of the file");
    // Every contour must own at least one point, or its start would lie outside the point arrays.
    if (m > 0 && outline.endpts[m] <= outline.endpts[m - 1])
      return broken("has its contour end points out of order");
  }
  const int32_t points = contours == 0 ? 0 : int32_t{outline.endpts.back()} + 1;
  p += 2 + file.uint2(p);  // the instructions are not needed
  if (file.failed()) return broken("runs past the end of the file");

  Cursor in{file.data(), file.size(), p};
  outline.flags.reserve(points);
  while (static_cast<int32_t>(outline.flags.size()) < points) {
    const uint8_t f = in.byte();
    outline.flags.push_back(f);
    if (f & 8) {
      const int repeat = in.byte();
      if (static_cast<int32_t>(outline.flags.size()) + repeat > points) {
        return broken("has a flag repeat past its point count");
      }
      outline.flags.insert(outline.flags.end(), repeat, f);
    }
    if (in.failed) return broken("runs past the end of the file");
  }
  ReadCoordinates(in, outline.flags, 2, 16, outline.xs);
  ReadCoordinates(in, outline.flags, 4, 32, outline.ys);
  if (in.failed) return broken("runs past the end of the file");

  for (int32_t k = 0; k < points; ++k) {
    outline.xs[k] = static_cast<int16_t>((int32_t{outline.xs[k]} - font.fontxmin) * emsize / font.unitsperem);
    outline.ys[k] = static_cast<int16_t>((int32_t{outline.ys[k]} - font.fontymin) * emsize / font.unitsperem);
  }
  outline.contourcount = contours;
  outline.pointcount = points;
  return GlyphResult::kRead;
}

}  // namespace fontgen
