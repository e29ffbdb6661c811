// The DVI opcode table: one place that knows every command's layout.
#pragma once

#include <array>
#include <cstdint>

namespace dvi {

enum Opcode : uint8_t {
  set_char_0 = 0,
  set_char_127 = 127,
  set1 = 128,
  set4 = 131,
  set_rule = 132,
  put1 = 133,
  put4 = 136,
  put_rule = 137,
  nop = 138,
  bop = 139,
  eop = 140,
  push = 141,
  pop = 142,
  right1 = 143,
  right4 = 146,
  w0 = 147,
  w1 = 148,
  w4 = 151,
  x0 = 152,
  x1 = 153,
  x4 = 156,
  down1 = 157,
  down4 = 160,
  y0 = 161,
  y1 = 162,
  y4 = 165,
  z0 = 166,
  z1 = 167,
  z4 = 170,
  fnt_num_0 = 171,
  fnt_num_63 = 234,
  fnt1 = 235,
  fnt4 = 238,
  xxx1 = 239,
  xxx4 = 242,
  fnt_def1 = 243,
  fnt_def4 = 246,
  pre = 247,
  post = 248,
  post_post = 249,
};

inline constexpr uint8_t kDviId = 2;
inline constexpr uint8_t kTrailer = 223;

// Number of fixed parameter bytes after each opcode, not counting the variable part of xxx, fnt_def and
// pre (the k bytes of a special, the a + l name bytes, the k comment bytes). Undefined opcodes
// (250 to 255) have 0.
constexpr std::array<uint8_t, 256> MakeParamLengths() {
  std::array<uint8_t, 256> len{};
  for (int i = 0; i < 4; ++i) {
    len[set1 + i] = static_cast<uint8_t>(i + 1);
    len[put1 + i] = static_cast<uint8_t>(i + 1);
    len[right1 + i] = static_cast<uint8_t>(i + 1);
    len[w1 + i] = static_cast<uint8_t>(i + 1);
    len[x1 + i] = static_cast<uint8_t>(i + 1);
    len[down1 + i] = static_cast<uint8_t>(i + 1);
    len[y1 + i] = static_cast<uint8_t>(i + 1);
    len[z1 + i] = static_cast<uint8_t>(i + 1);
    len[fnt1 + i] = static_cast<uint8_t>(i + 1);
    len[xxx1 + i] = static_cast<uint8_t>(i + 1);
    len[fnt_def1 + i] = static_cast<uint8_t>(i + 1 + 14);
  }
  len[set_rule] = 8;
  len[put_rule] = 8;
  len[bop] = 44;
  len[pre] = 14;
  len[post] = 28;
  len[post_post] = 5;
  return len;
}
inline constexpr std::array<uint8_t, 256> kParamLength = MakeParamLengths();

// Width in bytes of the number that opcodes of the families set, put, right, w, x, down, y, z, fnt, xxx
// and fnt_def carry (1 to 4), counted from the family's first opcode.
constexpr int FamilyWidth(uint8_t op, uint8_t first) { return op - first + 1; }

}  // namespace dvi
