// Fontiva's reader and outline conversion on any bytes: a whole subfont, and the first glyphs of the
// font by index whatever its map says, composite glyphs built from their components on odd sizes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fontgen/make_subfont.h"
#include "fontgen/outline.h"
#include "fontgen/truetype_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  std::string out, messages;
  const bool components = size % 2 == 1;
  fontgen::SubfontRequest request{1 + static_cast<int>(size % 55), "F", 4000};
  request.components = components;
  fontgen::MakeSubfont(bytes, request, out, messages);

  const dvi::ByteReader file(bytes);
  fontgen::FontFile font;
  std::string error;
  if (!fontgen::readtables(file, font, error) || !fontgen::readhead(file, font, error)) return 0;
  fontgen::GlyphOutline glyph;
  for (uint32_t g = 0; g < 32; ++g) {
    if (fontgen::readglyph(file, font, g, glyph, error, components) != fontgen::GlyphResult::kRead) continue;
    fontgen::CurrentPoint current;
    out.clear();
    fontgen::outline(glyph, current, out);
  }
  return 0;
}
