// Big5 to Unicode through glibc's converters.
#include "big5/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
    EXPECT_EQ(Big5PairToUnicode(c.lead, c.trail), c.code);  // the same answer again
  }
}

// The compiled table against glibc's converters at run time, pair by pair: the one code point of the
// pair as a string, or U+FFFD where the string is not exactly one character.
TEST(Unicode, TableIsTheConvertersOwn) {
  int characters = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      std::string utf8;
      char32_t expected = U'\uFFFD';
      if (Big5ToUtf8(std::string_view(pair, 2), utf8)) {
        // One code point of UTF-8, decoded by hand.
        const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i])); };
        if (utf8.size() == 2 && (b(0) & 0xE0) == 0xC0) expected = (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
        if (utf8.size() == 3 && (b(0) & 0xF0) == 0xE0)
          expected = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
        if (utf8.size() == 4 && (b(0) & 0xF8) == 0xF0)
          expected = (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
      }
      ASSERT_EQ(Big5PairToUnicode(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)),
                expected)
          << std::hex << lead << " " << trail;
      if (expected != U'\uFFFD') ++characters;
    }
  }
  EXPECT_GT(characters, 13000);  // the standard set at least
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
