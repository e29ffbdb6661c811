// Fonts whose glyphs the engine draws as bitmaps, whatever made them: a font kind beside the PK files
// gives the same glyphs (a raster, its offsets, its escapement and TFM width) through this interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "viewer/engine/pk_font.h"

namespace engine {

class GlyphFont {
 public:
  virtual ~GlyphFont() = default;
  // The glyph of `code` (0..255), or nullptr when the font has none.
  virtual const PkGlyph* Glyph(int code) = 0;
  // Makes every glyph now: Glyph then only reads, and threads may call it at once.
  virtual void DecodeAll() = 0;
};

// A TFM's widths by character code: fix_words, 2^-20 of the design size; unset for codes it lacks.
using TfmWidths = std::array<std::optional<int32_t>, 256>;
TfmWidths WidthsByCode(const std::vector<int32_t>& tfmwidths, const std::vector<uint8_t>& widthindex,
                       uint8_t firstchar);

// A font that cannot be had, left out: every character of its TFM takes its width and draws nothing.
class BlankFont : public GlyphFont {
 public:
  // `pixels_per_unit`: device pixels per DVI unit, for the escapements.
  BlankFont(const TfmWidths& widths, int32_t atsize, double pixels_per_unit);
  const PkGlyph* Glyph(int code) override;
  void DecodeAll() override {}

 private:
  std::array<std::optional<PkGlyph>, 256> glyphs_;
};

}  // namespace engine
