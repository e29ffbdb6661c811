/*
 * Checks the numbering from both sides: fixed pairs with hand-worked results, then every subfont
 * and code sent through SubfontToBig5 and back through DecodeBig5. The fixed rows matter because a
 * round trip alone would still pass if both directions shared the same shift.
 */
#include "big5/subfont.h"

#include <gtest/gtest.h>

namespace big5 {
namespace {

// '6' and 0x5C after lead 0xA4 both give 3 * 157 + 28 = 499, since a trail decodes alike whether
// escaped or not.
TEST(Subfont, WorkedNumbers) {
  struct Case {
    uint8_t lead, written;
    int n, subfont;
    const char* name;
    int code;
  } cases[] = {
      {0xA1, 0x40, 0, 1, "mingrel01", 0},        {0xA1, 0x7E, 62, 1, "mingrel01", 62},
      {0xA1, 0xA1, 63, 1, "mingrel01", 63},      {0xA1, 0xFE, 156, 1, "mingrel01", 156},
      {0xA2, 0x40, 157, 1, "mingrel01", 157},    {0xA2, 0xCD, 264, 2, "mingrel02", 8},
      {0xA1, '1', 59, 1, "mingrel01", 59},       {0xA4, 0x40, 471, 2, "mingrel02", 215},
      {0xA4, '6', 499, 2, "mingrel02", 243},     {0xA4, 0x5C, 499, 2, "mingrel02", 243},
      {0xC6, 0xA1, 5872, 23, "mingrel23", 240},  {0xF9, 0xD5, 13931, 55, "mingrel55", 107},
      {0xF9, 0xFE, 13972, 55, "mingrel55", 148}, {0xA2, 0xC5, 256, 2, "mingrel02", 0},
  };
  for (const Case& c : cases) {
    SubfontChar s = DecodeBig5(c.lead, c.written);
    EXPECT_EQ(s.n, c.n) << std::hex << int(c.lead) << " " << int(c.written);
    EXPECT_EQ(s.subfont, c.subfont) << c.n;
    EXPECT_EQ(s.code, c.code) << c.n;
    EXPECT_EQ(SubfontName("mingrel", s.subfont), c.name) << c.n;
  }
}

TEST(Subfont, EscapesStandForTeXSpecials) {
  const char* specials = "{}~#%\\^_";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(UnescapeTrail(static_cast<uint8_t>('1' + i)), specials[i]);
  // 0x30 and 0x39 are the digits just outside 1 to 8, so they must stay as they are.
  for (int b : {0x30, 0x39, 0x41, 0x40, 0xA1}) EXPECT_EQ(UnescapeTrail(static_cast<uint8_t>(b)), b);
}

TEST(Subfont, InverseRoundTripsEverySubfontCode) {
  // Each code of each subfont gives a Big5 pair that decodes back to the same subfont and code.
  for (int s = 1; s <= kSubfontCount; ++s) {
    for (int code = 0; code < kSubfontSize; ++code) {
      Big5Pair p = SubfontToBig5(s, code);
      // DecodeBig5 does not check its bytes, so the range is asserted first.
      ASSERT_TRUE(InBig5Range(p.lead, p.trail)) << s << " " << code;
      SubfontChar back = DecodeBig5(p.lead, p.trail);
      ASSERT_EQ(back.subfont, s);
      ASSERT_EQ(back.code, code);
    }
  }
  // The first and last code of a subfont, worked by hand. Subfont 55, code 255 is n = 14079 = 89 *
  // 157 + 106, hence lead 0xA1 + 89 = 0xFA and trail 0x62 + 106 = 0xCC.
  struct Bound {
    int s, code, lead, trail;
  } bounds[] = {{1, 0, 0xA1, 0x40},  {1, 255, 0xA2, 0xC4}, {2, 0, 0xA2, 0xC5},  {2, 255, 0xA4, 0x68},
                {3, 0, 0xA4, 0x69},  {3, 255, 0xA5, 0xED}, {54, 0, 0xF7, 0xA4}, {54, 255, 0xF9, 0x47},
                {55, 0, 0xF9, 0x48}, {55, 255, 0xFA, 0xCC}};
  for (const Bound& b : bounds) {
    Big5Pair p = SubfontToBig5(b.s, b.code);
    EXPECT_EQ(p.lead, b.lead) << b.s << " " << b.code;
    EXPECT_EQ(p.trail, b.trail) << b.s << " " << b.code;
  }
}

TEST(Subfont, BytesOutsideBig5AreFlagged) {
  EXPECT_FALSE(InBig5Range(0x81, 0x40));
  EXPECT_FALSE(InBig5Range(0xA4, 0x80));
  EXPECT_FALSE(InBig5Range(0xA4, '4'));  // # is no Big5 trail byte
  EXPECT_TRUE(InBig5Range(0xA4, '6'));
  // n is -32 * 157 = -5024; floor division gives q = -20, so the code is 96 and not negative.
  SubfontChar low = DecodeBig5(0x81, 0x40);
  EXPECT_LT(low.n, 0);
  EXPECT_GE(low.code, 0);
  EXPECT_LT(low.code, 256);
}

}  // namespace
}  // namespace big5
