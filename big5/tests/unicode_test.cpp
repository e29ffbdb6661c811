// Big5 to Unicode through glibc's converters.
#include "big5/unicode.h"

#include <gtest/gtest.h>

namespace big5 {
namespace {

TEST(Unicode, Pairs) {
  struct Case {
    unsigned char lead, trail;
    char32_t code;
  } cases[] = {
      {0xA4, 0x40, U'\u4E00'},                           // the first common character
      {0xA4, 0xA4, U'\u4E2D'}, {0xA1, 0x40, U'\u3000'},  // the ideographic space, first of the symbols
      {0xF9, 0xD5, U'\u9F98'},                           // the last character of the standard set
      {0x81, 0x40, U'\uFFFD'},                           // below the lead bytes
      {0xA4, 0x20, U'\uFFFD'},                           // no trail byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.lead} << " " << int{c.trail});
    EXPECT_EQ(Big5PairToUnicode(c.lead, c.trail), c.code);
    EXPECT_EQ(Big5PairToUnicode(c.lead, c.trail), c.code);  // the remembered answer
  }
}

TEST(Unicode, FaceNames) {
  EXPECT_EQ(FaceNameToUtf8("\xB7\x73\xB2\xD3\xA9\xFA\xC5\xE9"),
            "\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94");
  EXPECT_EQ(FaceNameToUtf8("Times New Roman"), "Times New Roman");
  EXPECT_FALSE(IsBig5Name("Arial"));
  EXPECT_TRUE(IsBig5Name("\xB7\x73"));
  std::string utf8;
  EXPECT_FALSE(Big5ToUtf8("\xA4", utf8));  // a lead byte without its trail byte
}

}  // namespace
}  // namespace big5
