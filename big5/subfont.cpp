/*
 * Maps a Big5 pair to a linear index, which is cut into subfonts of 256 codes, and maps subfont
 * and code back to the pair by the reverse arithmetic.
 */
#include "big5/subfont.h"

#include <cstdio>

namespace big5 {

SubfontChar DecodeBig5(uint8_t lead, uint8_t escaped_trail) {
  int trail = UnescapeTrail(escaped_trail);
  // Closes the gap between the trail ranges: 0xA1 becomes 0x7F, right after 0x7E.
  if (trail > 0x7E) trail -= 0x22;
  SubfontChar c;
  // 25341 is 157 * 0xA1 + 0x40, so A1 40 gives 0.
  c.n = trail + kTrailPositions * lead - 25341;
  // Floor division keeps negative indexes (bytes below the Big5 ranges) consistent with the formula.
  int q = c.n >= 0 ? c.n / kSubfontSize : -((-c.n + kSubfontSize - 1) / kSubfontSize);
  c.subfont = q + 1;
  c.code = c.n - q * kSubfontSize;
  return c;
}

bool InBig5Range(uint8_t lead, uint8_t escaped_trail) {
  uint8_t t = UnescapeTrail(escaped_trail);
  return IsLeadByte(lead) &&
         ((t >= kFirstLowTrail && t <= kLastLowTrail) || (t >= kFirstHighTrail && t <= kLastHighTrail));
}

std::string SubfontName(const std::string& facename, int subfont) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", subfont);
  return facename + digits;
}

Big5Pair SubfontToBig5(int subfont, int code) {
  int n = kSubfontSize * (subfont - 1) + code;
  int t = n % kTrailPositions;
  Big5Pair p;
  p.lead = static_cast<uint8_t>(kFirstLead + n / kTrailPositions);
  // Position 62 is 0x7E; 63 jumps to 0xA1.
  p.trail = static_cast<uint8_t>(t <= 62 ? 0x40 + t : 0x62 + t);
  return p;
}

}  // namespace big5
