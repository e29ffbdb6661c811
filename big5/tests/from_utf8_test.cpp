// UTF-8 sources to Big5, judged against iconv(1) and read back through big5/unicode.h.
#include "big5/from_utf8.h"

#include <gtest/gtest.h>

#include "big5/unicode.h"
#include "dvi/testing/run.h"

namespace big5 {
namespace {

// What the iconv program makes of `utf8` as CP950, the Big5 that the rest of the tool set reads.
std::string IconvBig5(const std::string& utf8) {
  const dvi::testing::Outcome o = dvi::testing::RunProgram({"iconv", "-f", "UTF-8", "-t", "CP950"}, utf8);
  EXPECT_EQ(o.status, 0) << o.err;
  return o.out;
}

TEST(FromUtf8, TextThatConverts) {
  struct Case {
    const char* name;
    std::string utf8;
    bool looks_like_utf8;
  } cases[] = {
      {"empty", "", false},
      {"ASCII with TeX's special characters", "\\section{A} 50% ~ #1 ^_ {}\n", false},
      {"Chinese", "中文排版\n", true},
      {"trail bytes that TeX treats specially", "許功蓋餐\n", true},  // B3 5C, A5 5C, BB 5C, C0 5C
      {"punctuation and full-width forms", "「中文」，。、；：？！（）ＡＢ１２\n", true},
      {"mixed with TeX", "\\documentclass{article}\n\\begin{document}\n\\section{前言}\n文字 text 文字\n",
       true},
      {"CR LF line ends stay", "第一行\r\n第二行\r\n", true},
      {"no final line end", "中", true},
      {"the euro sign of CP950", "€", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string big5 = "left over";
    Utf8Error error;
    ASSERT_TRUE(Utf8ToBig5(c.utf8, big5, error)) << error.reason;
    EXPECT_EQ(big5, IconvBig5(c.utf8));
    std::string back;
    ASSERT_TRUE(Big5ToUtf8(big5, back));
    EXPECT_EQ(back, c.utf8);
    EXPECT_EQ(LooksLikeUtf8(c.utf8), c.looks_like_utf8);
    EXPECT_EQ(error.line, 0);
  }
}

TEST(FromUtf8, ByteOrderMarkIsDropped) {
  std::string big5;
  Utf8Error error;
  ASSERT_TRUE(Utf8ToBig5("\xEF\xBB\xBF中\n", big5, error));
  EXPECT_EQ(big5, "\xA4\xA4\n");
  // Where a later character fails, the mark does not count as a column.
  EXPECT_FALSE(Utf8ToBig5("\xEF\xBB\xBF中é", big5, error));
  EXPECT_EQ(error.line, 1);
  EXPECT_EQ(error.column, 2);
}

TEST(FromUtf8, TextThatFails) {
  struct Case {
    const char* name;
    std::string utf8;
    int line, column;
    std::string character;
    char32_t code;
    const char* reason;
  } cases[] = {
      {"a Latin letter Big5 lacks", "ab\nxy中é文\n", 2, 4, "é", U'\u00E9', "not in Big5"},
      {"an emoji", "中文\n\n\t😀", 3, 2, "😀", U'\U0001F600', "not in Big5"},
      {"simplified Chinese Big5 lacks", "简", 1, 1, "简", U'\u7B80', "not in Big5"},
      {"a byte order mark inside the text", "中\xEF\xBB\xBF", 1, 2, "\xEF\xBB\xBF", U'\uFEFF', "not in Big5"},
      {"CR LF lines count once", "a\r\nb\r\n中é", 3, 2, "é", U'\u00E9', "not in Big5"},
      {"a Big5 file", "\\a\xA4\xA4\xA4\xE5\n", 1, 3, "\xA4", 0, "not UTF-8"},
      {"a lone continuation byte", "ok\n\x80", 2, 1, "\x80", 0, "not UTF-8"},
      {"an overlong slash", "\xC0\xAF", 1, 1, "\xC0", 0, "not UTF-8"},
      {"an overlong three-byte form", "中\xE0\x80\xAF", 1, 2, "\xE0", 0, "not UTF-8"},
      {"a surrogate", "\xED\xA0\x80", 1, 1, "\xED", 0, "not UTF-8"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1, 1, "\xF4", 0, "not UTF-8"},
      {"cut short at the end", "中文\n中\xE6\x96", 2, 2, "\xE6\x96", 0, "not UTF-8"},
      {"cut short before ASCII", "\xE6\x96x", 1, 1, "\xE6\x96", 0, "not UTF-8"},
      // The first fault in the text is the one named, whichever kind it is.
      {"a missing character before bad bytes", "é\xFF", 1, 1, "é", U'\u00E9', "not in Big5"},
      {"bad bytes before a missing character", "\xFF\né", 1, 1, "\xFF", 0, "not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string big5 = "left over";
    Utf8Error error;
    EXPECT_FALSE(Utf8ToBig5(c.utf8, big5, error));
    EXPECT_EQ(big5, "");  // nothing is output
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    EXPECT_EQ(error.character, c.character);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.reason, c.reason);
  }
  EXPECT_FALSE(LooksLikeUtf8("\xA4\xA4\xA4\xE5"));  // 中文 in Big5
  EXPECT_FALSE(LooksLikeUtf8("中文\xA4\xA4"));      // UTF-8 up to a Big5 character
  EXPECT_TRUE(LooksLikeUtf8("é"));                  // valid UTF-8, even if Big5 lacks it
}

// A source of about 100 MB, which a whole book with its figures' text can reach: converted in one call,
// the same bytes as iconv(1) makes, and a fault near its end still found on its line.
TEST(FromUtf8, LargeSource) {
  const std::string line = "這是一行中文，with some ASCII 與「標點」。許功蓋\n";
  std::string utf8;
  utf8.reserve(100 << 20);
  while (utf8.size() < (100u << 20)) utf8 += line;
  const int lines = static_cast<int>(utf8.size() / line.size());
  ASSERT_TRUE(LooksLikeUtf8(utf8));

  std::string big5;
  Utf8Error error;
  ASSERT_TRUE(Utf8ToBig5(utf8, big5, error));
  EXPECT_EQ(big5, IconvBig5(utf8));

  utf8 += "最後é";
  EXPECT_FALSE(Utf8ToBig5(utf8, big5, error));
  EXPECT_TRUE(big5.empty());
  EXPECT_EQ(error.line, lines + 1);
  EXPECT_EQ(error.column, 3);
}

}  // namespace
}  // namespace big5
