// The Big5 subfont numbering shared by the converter, the Type 1 generator and the viewer: which subfont
// and code hold a Big5 character, how a subfont is named, and back from subfont and code to the
// character.
#pragma once

#include <cstdint>
#include <string>

#include "big5/trail_escape.h"

namespace big5 {

// The Big5 range every program checks: lead bytes 0xA1..0xFE, trail bytes 0x40..0x7E and 0xA1..0xFE.
inline constexpr uint8_t kFirstLead = 0xA1, kLastLead = 0xFE;
inline constexpr uint8_t kFirstLowTrail = 0x40, kLastLowTrail = 0x7E;
inline constexpr uint8_t kFirstHighTrail = 0xA1, kLastHighTrail = 0xFE;

inline constexpr int kSubfontSize = 256;
inline constexpr int kTrailPositions = 157;      // the low and the high trail bytes
inline constexpr int kSubfontCount = 55;         // lead bytes 0xA1..0xF9
inline constexpr size_t kSubfontFaceLimit = 17;  // leaves room for the two digits in 19

struct SubfontChar {
  int32_t n = 0;    // linear index in Big5 order, from 0 at A1 40
  int subfont = 0;  // s, from 1
  int code = 0;     // 0..255
};

// From a marker's two payload bytes (lead byte, escaped trail byte). Bytes outside the Big5 ranges are
// not checked: the index may be negative or collide with a real character (see InBig5Range).
SubfontChar DecodeBig5(uint8_t lead, uint8_t escaped_trail);

// True when `lead` is a lead byte of the range above.
inline bool IsLeadByte(uint8_t lead) { return lead >= kFirstLead && lead <= kLastLead; }

// True when lead is a lead byte and the unescaped trail a trail byte of the range above.
bool InBig5Range(uint8_t lead, uint8_t escaped_trail);

// The subfont's name: the face followed by s as two digits ("%02d").
std::string SubfontName(const std::string& facename, int subfont);

struct Big5Pair {
  uint8_t lead = 0;
  uint8_t trail = 0;
};

// The character that subfont s holds at `code`.
Big5Pair SubfontToBig5(int subfont, int code);

}  // namespace big5
