#include <gtest/gtest.h>

#include "viewer/engine/qt/big5_codec.h"

namespace engine::qt {
namespace {

TEST(Big5Codec, FaceNamesInBig5BecomeUtf8) {
  struct Case {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"\xB2\xD3\xA9\xFA\xC5\xE9", "細明體"},
      {"\xB7\x73\xB2\xD3\xA9\xFA\xC5\xE9", "新細明體"},
      {"cmr10", "cmr10"},
      {"AR PL UMing TW", "AR PL UMing TW"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FaceNameToUtf8(c.bytes), c.utf8) << c.utf8;
  }
}

TEST(Big5Codec, ANameThatDoesNotConvertStaysAsWritten) {
  EXPECT_TRUE(IsBig5Name("\x81"));
  EXPECT_FALSE(IsBig5Name("abc\x7f"));
  EXPECT_EQ(FaceNameToUtf8("\xFF\xFF"), "\xFF\xFF");
}

TEST(Big5Codec, PairsBecomeOneCharacter) {
  struct Case {
    unsigned char lead, trail;
    char32_t expected;
  } cases[] = {
      {0xA4, 0x40, U'\u4E00'},                           // the first common character
      {0xA4, 0xA4, U'\u4E2D'}, {0xA1, 0x40, U'\u3000'},  // ideographic space
      {0xA5, 0x5C, U'\u529F'},                           // a trail byte equal to the backslash
      {0xF9, 0xD5, U'\u9F98'},                           // the last standard character
      {0xFF, 0xFF, U'\uFFFD'},                           // no such character
      {0x41, 0x42, U'\uFFFD'},                           // two ASCII letters are not one character
      {0xA4, 0x0A, U'\uFFFD'},                           // not a trail byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Big5PairToUnicode(c.lead, c.trail), c.expected)
        << std::hex << int(c.lead) << ' ' << int(c.trail);
  }
}

}  // namespace
}  // namespace engine::qt
