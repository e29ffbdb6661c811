/*
 * Spreads a TFM's widths over a table of 256 character codes, then turns such a table into glyphs
 * that move the current point but hold no raster.
 */
#include "viewer/engine/glyph_font.h"

#include <cmath>

#include "viewer/engine/drift.h"

namespace engine {

TfmWidths WidthsByCode(const std::vector<int32_t>& tfmwidths, const std::vector<uint8_t>& widthindex,
                       uint8_t firstchar) {
  TfmWidths w;
  // The second bound stops at code 255: with firstchar 250 no more than six entries are used.
  for (size_t i = 0; i < widthindex.size() && firstchar + i < 256; ++i) {
    // Index 0 is the TFM's way of saying the character is not there.
    if (widthindex[i] == 0 || widthindex[i] >= tfmwidths.size()) continue;
    w[firstchar + i] = tfmwidths[widthindex[i]];
  }
  return w;
}

BlankFont::BlankFont(const TfmWidths& widths, int32_t atsize, double pixels_per_unit) {
  for (int c = 0; c < 256; ++c) {
    if (!widths[c]) continue;
    PkGlyph g;
    g.tfm = *widths[c];
    g.dx = static_cast<int32_t>(std::lround(Drift::ScaledWidth(g.tfm, atsize) * pixels_per_unit));
    glyphs_[c] = g;
  }
}

const PkGlyph* BlankFont::Glyph(int code) {
  // The range test comes first because glyphs_ has just 256 entries.
  if (code < 0 || code > 255 || !glyphs_[code]) return nullptr;
  return &*glyphs_[code];
}

}  // namespace engine
