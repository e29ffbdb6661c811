#include "converter/tests/tfm_writer.h"

#include <vector>

#include "dvi/testing/dvi_writer.h"

namespace converter::testing {

bool WriteTfm(const std::string& path, uint32_t checksum, int32_t designsize) {
  // lh = 2, characters 0 to 255, two widths (the zero width and half an em), one height, depth and italic
  // correction (each the zero entry), no ligatures, kerns, extensible recipes or parameters.
  const int lh = 2, bc = 0, ec = 255, nw = 2, nh = 1, nd = 1, ni = 1;
  const int lf = 6 + lh + (ec - bc + 1) + nw + nh + nd + ni;
  std::vector<uint8_t> b;
  auto half = [&](int v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  auto word = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  for (int v : {lf, lh, bc, ec, nw, nh, nd, ni, 0, 0, 0, 0}) half(v);
  word(checksum);
  word(static_cast<uint32_t>(designsize) << 4);     // fix_word of points: 2^20 per point, 2^16 per DVI unit
  for (int c = bc; c <= ec; ++c) word(0x01000000);  // width index 1
  word(0);
  word(0x00080000);  // width: half the design size, so no character reaches past the source's maxh
  word(0);           // height
  word(0);           // depth
  word(0);           // italic correction
  return dvi::testing::WriteFile(path, b);
}

}  // namespace converter::testing
