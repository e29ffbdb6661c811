#include "big5/marker_numbering.h"

#include "big5/subfont.h"

namespace big5 {

MarkerNumbering::MarkerNumbering() {
  // A part outside the ranges is so negative that no sum with it reaches 0.
  constexpr int32_t kOutside = -(1 << 20);
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    lead_[b] = InBig5Range(byte, kFirstLowTrail) ? DecodeBig5(byte, kFirstLowTrail).n : kOutside;
    trail_[b] = InBig5Range(kFirstLead, byte) ? DecodeBig5(kFirstLead, byte).n : kOutside;
  }
}

}  // namespace big5
