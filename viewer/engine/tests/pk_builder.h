// A small PK writer for crafted fonts: packets of any of the three preamble forms around a given
// raster, and a run-length encoder for rasters of any width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine::test {

struct RawGlyph {
  int64_t code = 0;
  int dyn_f = 14;
  bool turn_on = false;
  int64_t dx = 0;  // whole pixels
  int64_t w = 0, h = 0, hoff = 0, voff = 0;
  std::vector<uint8_t> raster;
};

enum class PkForm { Short, ExtendedShort, Long };

std::vector<uint8_t> PkPacket(const RawGlyph& g, PkForm form);
// pre (with `checksum`), the packets, then post unless `post` is false.
std::vector<uint8_t> PkFile(const std::vector<std::vector<uint8_t>>& packets, uint32_t checksum = 0,
                            bool post = true);

// The short-form glyphs of a real PK file, by code.
std::vector<RawGlyph> ShortGlyphs(const std::vector<uint8_t>& pk);

// Run-length raster of the given runs (counts, alternating colour) with nybble 14 repeat counts placed
// before the run at the same index of `repeat_before` (0 for none).
std::vector<uint8_t> RunLengthRaster(int dyn_f, const std::vector<int64_t>& runs,
                                     const std::vector<std::pair<size_t, int64_t>>& repeats = {});

}  // namespace engine::test
