// A Type 1 font (.pfb or .pfa) drawn through FreeType at the device's resolution: each glyph rendered
// once into a bitmap that the renderer draws like a PK glyph, its width the TeX font's TFM width.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "viewer/engine/glyph_font.h"

namespace engine {

struct Type1Setup {
  std::string font_file;              // the path of the .pfb or .pfa
  std::vector<std::string> encoding;  // 256 glyph names; empty: the font's own encoding
  double slant = 0;                   // as the map's SlantFont
  double extend = 1;                  // as the map's ExtendFont
  double pixels_per_em = 0;           // the at size in device pixels
  double pixels_per_unit = 0;         // device pixels per DVI unit, for the escapements
  int32_t atsize = 0;
  TfmWidths widths;  // the TeX font's TFM widths; a code without one is not drawn
};

class Type1Font : public GlyphFont {
 public:
  // Opens the font file; null with `why` set when FreeType does not take it.
  static std::unique_ptr<Type1Font> Open(Type1Setup setup, std::string& why);
  ~Type1Font() override;

  const PkGlyph* Glyph(int code) override;
  void DecodeAll() override;

 private:
  struct Face;
  explicit Type1Font(Type1Setup setup);
  PkGlyph Render(int code) const;

  Type1Setup setup_;
  std::unique_ptr<Face> face_;
  std::array<bool, 256> made_{};
  std::array<PkGlyph, 256> glyphs_{};
};

}  // namespace engine
