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
      {0xA5, 0x5C, U'\u529F'},                           // a trail byte equal to the backslash
      {0xF9, 0xD5, U'\u9F98'},                           // the last character of the standard set
      {0x81, 0x40, U'\uFFFD'},                           // below the lead bytes
      {0xA4, 0x20, U'\uFFFD'},                           // no trail byte
      {0xA4, 0x0A, U'\uFFFD'},                           // a control byte is no trail byte
      {0xFF, 0xFF, U'\uFFFD'},                           // no such character
      {0x41, 0x42, U'\uFFFD'},                           // two ASCII letters are not one character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.lead} << " " << int{c.trail});
    EXPECT_EQ(Big5PairToUnicode(c.lead, c.trail), c.code);
    EXPECT_EQ(Big5PairToUnicode(c.lead, c.trail), c.code);  // the remembered answer
  }
}

TEST(Unicode, FaceNames) {
  struct Case {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"\xB2\xD3\xA9\xFA\xC5\xE9", "\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94"},                      // 細明體
      {"\xB7\x73\xB2\xD3\xA9\xFA\xC5\xE9", "\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94"},  // 新細明體
      {"Times New Roman", "Times New Roman"},
      {"AR PL UMing TW", "AR PL UMing TW"},
      {"\xFF\xFF", "\xFF\xFF"},  // a Big5-looking name that does not convert stays as written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(FaceNameToUtf8(c.bytes), c.utf8);
  }
  EXPECT_FALSE(IsBig5Name("Arial"));
  EXPECT_FALSE(IsBig5Name("abc\x7f"));
  EXPECT_TRUE(IsBig5Name("\x81"));
  EXPECT_TRUE(IsBig5Name("\xB7\x73"));
  std::string utf8;
  EXPECT_FALSE(Big5ToUtf8("\xA4", utf8));  // a lead byte without its trail byte
}

}  // namespace
}  // namespace big5
