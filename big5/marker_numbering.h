// The subfont numbering of a marker's two bytes, as the rewriting pass looks it up millions of times:
// a character's index is a part that depends on the lead byte plus a part that depends on the trail
// byte, so two tables of 256 entries (built from DecodeBig5) stay in the fastest cache.
#pragma once

#include <array>
#include <cstdint>

namespace big5 {

class MarkerNumbering {
 public:
  MarkerNumbering();

  // subfont << 8 | code for a Big5 character (subfont 1 to 58), or 0 for bytes outside the Big5
  // ranges; the trail byte as the marker carries it, escaped or not.
  uint16_t Lookup(uint8_t lead, uint8_t escaped_trail) const {
    const int32_t n = Index(lead, escaped_trail);
    return n < 0 ? 0 : static_cast<uint16_t>(((n >> 8) + 1) << 8 | (n & 0xFF));
  }

  // The character's linear index n (its subfont is n / 256 + 1, its code n % 256), or a negative
  // number for bytes outside the Big5 ranges.
  int32_t Index(uint8_t lead, uint8_t escaped_trail) const { return lead_[lead] + trail_[escaped_trail]; }

 private:
  std::array<int32_t, 256> lead_;
  std::array<int32_t, 256> trail_;
};

}  // namespace big5
