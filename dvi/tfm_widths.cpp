#include "dvi/tfm_widths.h"

#include "dvi/bytes.h"

namespace dvi {

bool ReadTfmWidths(std::span<const uint8_t> tfm, TfmWidths& widths, std::string& error) {
  widths = TfmWidths();
  const ByteReader file(tfm);
  if (!file.has(0, 24)) {
    error = "too short for a TFM file";
    return false;
  }
  const int64_t lf = file.uint2(0), lh = file.uint2(2), bc = file.uint2(4), ec = file.uint2(6);
  const int64_t nw = file.uint2(8);
  const int64_t info = 24 + 4 * lh, table = info + 4 * (ec - bc + 1);
  if (lf * 4 > file.size() || bc > ec + 1 || ec > 255 || !file.has(table, 4 * nw)) {
    error = "not a TFM file";
    return false;
  }
  for (int64_t c = bc; c <= ec; ++c) {
    // Width index 0 is a character the font does not have.
    const int64_t index = file.byte(info + 4 * (c - bc));
    if (index == 0 || index >= nw) continue;
    widths.fix[c] = file.long4(table + 4 * index);
    widths.present.set(c);
  }
  return true;
}

int32_t ScaleFixWord(int32_t fix, int32_t z) {
  // The size halved until it fits 23 bits, the fraction's bytes multiplied in from the lowest.
  if (z <= 0) return 0;
  // TeX takes no size of 2048 pt or more, where the halvings would leave no room for the fraction: such
  // a size (a hostile file) is scaled in 64 bits.
  if (z >= (int32_t{1} << 27)) return static_cast<int32_t>((static_cast<int64_t>(fix) * z) >> 20);
  int64_t zz = z, alpha = 16;
  while (zz >= 0x800000) {
    zz /= 2;
    alpha += alpha;
  }
  const int64_t beta = 256 / alpha;
  alpha *= zz;
  const auto u = static_cast<uint32_t>(fix);
  const int64_t b0 = u >> 24, b1 = (u >> 16) & 255, b2 = (u >> 8) & 255, b3 = u & 255;
  const int64_t w = (((b3 * zz) / 256 + b2 * zz) / 256 + b1 * zz) / beta;
  return static_cast<int32_t>(b0 == 255 ? w - alpha : w);
}

}  // namespace dvi
