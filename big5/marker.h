// The marker of a Chinese character in a TeX-made DVI page, as tex/big5mark.tex sets it: the letter M
// (set_char 77), an optional horizontal move (right, w or x, w0 and x0 included), then a special of
// exactly two bytes, the lead byte and the escaped trail byte. The converter replaces a marker by a
// character of a subfont; the viewer draws the character in place of the M.
#pragma once

#include <array>
#include <cstdint>

#include "dvi/opcodes.h"

namespace big5 {

inline constexpr uint8_t kMarkerLetter = 'M';
inline constexpr uint8_t kMarkerSpecialLength = 2;
// The special of a marker: xxx1, its length, the two bytes.
inline constexpr int kMarkerSpecialBytes = 2 + kMarkerSpecialLength;

namespace detail {
constexpr std::array<int8_t, 256> MakeMarkerMoveLengths() {
  std::array<int8_t, 256> len{};
  for (int b = 0; b < 256; ++b) len[b] = -1;
  for (int op = dvi::right1; op <= dvi::x4; ++op) len[op] = static_cast<int8_t>(1 + dvi::kParamLength[op]);
  len[dvi::xxx1] = 0;
  return len;
}
inline constexpr std::array<int8_t, 256> kMarkerMoveLengths = MakeMarkerMoveLengths();
}  // namespace detail

// For the byte after a marker's M: the bytes of the move it starts (opcode included), 0 when it is the
// special's own opcode, -1 when no marker goes on with it.
constexpr int MarkerMoveLength(uint8_t after_m) { return detail::kMarkerMoveLengths[after_m]; }

// True when the two bytes at p open a marker's special: xxx1 and the length 2.
constexpr bool IsMarkerSpecial(const uint8_t* p) { return p[0] == dvi::xxx1 && p[1] == kMarkerSpecialLength; }

struct MarkerParts {
  int move_length = 0;  // bytes of the move after the M; 0 without one
  int special = 0;      // offset of the special's xxx1 from the M
  int length = 0;       // bytes of the whole marker, M to the special's last byte
  uint8_t lead = 0;     // the special's two bytes: the lead byte and the escaped trail byte
  uint8_t escaped_trail = 0;
};

// How much of a marker the bytes must hold for a match. The converter rewrites the whole marker and
// needs all of it; the viewer takes an M as hidden as soon as the special's opcode and length follow,
// even when its two bytes are cut off at the end of the page.
enum class MarkerExtent { kWhole, kUpToLength };

// True when the `room` bytes at p (the M itself at p[0] not tested) hold a marker to `extent`; nothing is
// read beyond them. With kUpToLength and the special's bytes cut off, lead and escaped_trail stay 0.
constexpr bool MatchMarker(const uint8_t* p, int64_t room, MarkerParts& m,
                           MarkerExtent extent = MarkerExtent::kWhole) {
  if (room < 2) return false;
  const int move = MarkerMoveLength(p[1]);
  if (move < 0) return false;
  const int special = 1 + move;
  const int needed = special + (extent == MarkerExtent::kWhole ? kMarkerSpecialBytes : 2);
  if (room < needed || !IsMarkerSpecial(p + special)) return false;
  m.move_length = move;
  m.special = special;
  m.length = special + kMarkerSpecialBytes;
  const bool whole = room >= m.length;
  m.lead = whole ? p[special + 2] : 0;
  m.escaped_trail = whole ? p[special + 3] : 0;
  return true;
}

}  // namespace big5
