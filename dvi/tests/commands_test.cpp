/*
 * Checks DecodeCommand on hand-written bytes: the kind, total length and value of each command
 * layout, then the two rule sizes and the register form, and finally that a command whose bytes
 * run out is refused.
 */
#include "dvi/commands.h"

#include <gtest/gtest.h>

namespace dvi {
namespace {

struct DecodeCase {
  std::vector<uint8_t> bytes;
  Kind kind;
  // Counts the opcode, the parameters and any text that follows, so it is the distance to the next
  // command.
  int64_t length;
  int32_t value;
};

TEST(DecodeCommand, KnowsEveryLayout) {
  // Signedness depends on the command: 200 after 128 stays 200, while 0x80 after 143 is -128.
  // Lengths include the text: 240, 0, 1, 'x' is 1 + 2 + 1 = 4, and the font definition is 1 + 1 +
  // 12 + 2 + 2 = 18. Commands with text only, like those without parameters, leave the value at 0.
  const DecodeCase cases[] = {
      {{65}, Kind::SetChar, 1, 65},
      {{128, 200}, Kind::SetChar, 2, 200},
      {{129, 1, 2}, Kind::SetChar, 3, 0x102},
      {{131, 0xFF, 0xFF, 0xFF, 0xFF}, Kind::SetChar, 5, -1},
      {{133, 7}, Kind::PutChar, 2, 7},
      {{138}, Kind::Nop, 1, 0},
      {{141}, Kind::Push, 1, 0},
      {{142}, Kind::Pop, 1, 0},
      {{140}, Kind::Eop, 1, 0},
      {{143, 0x80}, Kind::Right, 2, -128},
      {{145, 0xFF, 0x00, 0x00}, Kind::Right, 4, -65536},
      {{147}, Kind::W, 1, 0},
      {{149, 0x01, 0x00}, Kind::W, 3, 256},
      {{154, 0xFF, 0xFE}, Kind::X, 3, -2},
      {{157, 5}, Kind::Down, 2, 5},
      {{163, 0, 9}, Kind::Y, 3, 9},
      {{166}, Kind::Z, 1, 0},
      {{170, 0, 0, 0, 3}, Kind::Z, 5, 3},
      {{171}, Kind::Fnt, 1, 0},
      {{234}, Kind::Fnt, 1, 63},
      {{235, 64}, Kind::Fnt, 2, 64},
      {{238, 0xFF, 0xFF, 0xFF, 0xFB}, Kind::Fnt, 5, -5},
      {{239, 2, 0xA4, 0xA4}, Kind::Xxx, 4, 0},
      {{240, 0, 1, 'x'}, Kind::Xxx, 4, 0},
      {{243, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'c', 'm'}, Kind::FntDef, 18, 5},
      {{250}, Kind::Undefined, 1, 0},
  };
  for (const DecodeCase& c : cases) {
    ByteReader r(c.bytes);
    Command cmd;
    ASSERT_TRUE(DecodeCommand(r, 0, cmd)) << int(c.bytes[0]);
    EXPECT_EQ(cmd.kind, c.kind) << int(c.bytes[0]);
    EXPECT_EQ(cmd.length, c.length) << int(c.bytes[0]);
    EXPECT_EQ(cmd.value, c.value) << int(c.bytes[0]);
  }
}

TEST(DecodeCommand, RegisterFormsAndRules) {
  // Two commands in one buffer: 152 is complete in one byte, so the rule starts at offset 1.
  std::vector<uint8_t> b = {152, 132, 0, 0, 0, 2, 0, 0, 0, 3};
  ByteReader r(b);
  Command c;
  ASSERT_TRUE(DecodeCommand(r, 0, c));
  EXPECT_TRUE(c.uses_register);
  ASSERT_TRUE(DecodeCommand(r, 1, c));
  EXPECT_EQ(c.kind, Kind::SetRule);
  EXPECT_EQ(c.a, 2);
  EXPECT_EQ(c.b, 3);
}

TEST(DecodeCommand, RefusesCommandsThatRunPastTheEnd) {
  // Some lack parameter bytes, others have them but promise more text than there is. The length
  // 0x7FFFFFFF also catches 32-bit sums, which would overflow when the five bytes before the text
  // are added.
  const std::vector<std::vector<uint8_t>> cut = {
      {},
      {128},
      {132, 0, 0, 0, 1, 0, 0},
      {239, 3, 'a', 'b'},
      {242, 0xFF, 0xFF, 0xFF, 0xFF},  // negative length
      {242, 0x7F, 0xFF, 0xFF, 0xFF, 'a'},
      {243, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 'a'},
      {139, 0, 0},
      {247, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 'x'},
  };
  for (const auto& b : cut) {
    ByteReader r(b);
    Command c;
    // The empty buffer has no first byte to name it by, so it shows as -1.
    EXPECT_FALSE(DecodeCommand(r, 0, c)) << (b.empty() ? -1 : int(b[0]));
  }
}

}  // namespace
}  // namespace dvi
