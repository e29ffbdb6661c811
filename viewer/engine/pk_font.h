// A PK bitmap font held in memory: an index from character code to the first packet of that code, built
// on first use, and each glyph decoded once into a bitmap that the renderer draws at once.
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

// Largest raster the decoder builds (width × height); a larger one is drawn as nothing.
inline constexpr int64_t kMaxGlyphPixels = int64_t{1} << 24;

class PkFont {
 public:
  explicit PkFont(std::vector<uint8_t> data);

  // The glyph of `code` (0..255), or nullptr when the file does not hold it before its post command
  // (or before a byte that is no PK command, or its end).
  const PkGlyph* Glyph(int code);
  // Decodes every glyph now: Glyph then only reads, and threads may call it at once.
  void DecodeAll();

  const std::vector<uint8_t>& data() const { return data_; }

 private:
  struct Entry {
    bool present = false;
    int64_t flag_at = 0;
  };
  void BuildIndex();
  std::unique_ptr<PkGlyph> Decode(int64_t flag_at) const;

  std::vector<uint8_t> data_;
  bool indexed_ = false;
  std::array<Entry, 256> index_{};
  std::array<bool, 256> decoded_{};
  std::array<std::unique_ptr<PkGlyph>, 256> glyphs_{};
};

// The PK checksum: the word after the preamble's comment when the file starts with pre and the PK
// identification, else 0.
uint32_t PkChecksum(const std::vector<uint8_t>& data);

}  // namespace engine
