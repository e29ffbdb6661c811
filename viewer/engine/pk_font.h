// A PK bitmap font held in memory: an index from character code to the first packet of that code, built
// on first use, and each glyph decoded once into a bitmap that the renderer draws at once. A font may be
// drawn at a resolution an integer factor below its file's (a file made at k times the resolution asked,
// when METAFONT cannot make the font at that one): each glyph is then reduced by that factor on decoding.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "viewer/engine/device_context.h"

namespace engine {

struct PkGlyph {
  int32_t dx = 0;    // escapement in whole pixels
  int32_t tfm = 0;   // the TFM width the file carries: a fix_word, 2^-20 of the design size
  int32_t hoff = 0;  // the reference point lies hoff pixels right of the raster's left column
  int32_t voff = 0;  // and voff pixels below its top row
  int dyn_f = 0;
  GlyphBitmap bitmap;  // empty when the glyph has no pixels or its size is refused
};

// A glyph reduced by `shrink` (2 and more) counts a pixel black when at least this share of its block
// of the file's pixels is: 1 of 2×2, 3 of 3×3, 4 of 4×4. METAFONT's own glyphs at such small sizes keep
// every stroke at least a pixel wide; a quarter comes closest to them.
inline constexpr int kShrinkDensityPercent = 25;

// `big` reduced by `shrink`: the blocks of shrink × shrink pixels are laid from the reference point, so
// that a block is a pixel of the smaller resolution; hoff and voff follow it. `design_pixels`, the design
// size in the file's pixels, gives the escapement: the TFM width at the smaller resolution rounded, as
// METAFONT would have written it; without it (0), the file's dx divided by `shrink`, rounded. A glyph
// with ink keeps at least its densest blocks.
PkGlyph ShrinkGlyph(const PkGlyph& big, int shrink, double design_pixels);

// Largest raster the decoder builds (width × height); a larger one is drawn as nothing.
inline constexpr int64_t kMaxGlyphPixels = int64_t{1} << 24;

class PkFont {
 public:
  // `shrink`: the factor the file's resolution stands above the one drawn at (1: drawn as it is).
  explicit PkFont(std::vector<uint8_t> data, int shrink = 1);

  // The glyph of `code` (0..255), or nullptr when the file does not hold it before its post command
  // (or before a byte that is no PK command, or its end).
  const PkGlyph* Glyph(int code);
  // Decodes every glyph now: Glyph then only reads, and threads may call it at once.
  void DecodeAll();

  const std::vector<uint8_t>& data() const { return data_; }
  int shrink() const { return shrink_; }

 private:
  struct Entry {
    bool present = false;
    int64_t flag_at = 0;
  };
  void BuildIndex();
  std::unique_ptr<PkGlyph> Decode(int64_t flag_at) const;

  std::vector<uint8_t> data_;
  int shrink_ = 1;
  double design_pixels_ = 0;  // from the preamble: the design size in the file's pixels, 0 when unknown
  bool indexed_ = false;
  std::array<Entry, 256> index_{};
  std::array<bool, 256> decoded_{};
  std::array<std::unique_ptr<PkGlyph>, 256> glyphs_{};
};

// Fills g.spans from g.pixels: the glyph drawn as runs costs a fill a run, not a test a pixel.
void MakeSpans(GlyphBitmap& g);

// The PK checksum: the word after the preamble's comment when the file starts with pre and the PK
// identification, else 0.
uint32_t PkChecksum(const std::vector<uint8_t>& data);

}  // namespace engine
