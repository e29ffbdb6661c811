// The rewriting itself: the byte rules, characters split between blocks, and the file-to-file pass.
#include "preprocessor/rewrite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "big5/trail_escape.h"

namespace preprocessor {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Rewriting : public ::testing::TestWithParam<Case> {};

TEST_P(Rewriting, GivesTheBytes) { EXPECT_EQ(RewriteText(GetParam().in), GetParam().out); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Bytes, Rewriting,
    ::testing::Values(
        Case{"Empty", "", ""},
        Case{"PlainPair", "\xA4\xA4", "\\a\xA4\xA4"},
        Case{"BraceTrail", "\xA5{", "\\a\xA5" "1"},
        Case{"BackslashTrail", "\xB1\\", "\\a\xB1" "6"},
        Case{"TildeTrail", "\xA2~", "\\a\xA2" "3"},
        Case{"EveryEscape", "\xA1{\xA1}\xA1~\xA1#\xA1%\xA1\\\xA1^\xA1_", "\\a\xA1" "1\\a\xA1" "2\\a\xA1" "3\\a\xA1" "4\\a\xA1" "5\\a\xA1" "6\\a\xA1" "7\\a\xA1" "8"},
        Case{"DigitsAndLettersStay", "\xA1" "1\xA1@\xA1z", "\\a\xA1" "1\\a\xA1@\\a\xA1z"},
        Case{"ByteEightyIsSingle", std::string("\x80\x41", 2), std::string("\x80\x41", 2)},
        Case{"ByteEightyBeforeLead", "\x80\xA4\xA4", "\x80\\a\xA4\xA4"},
        Case{"HighTrailStartsNoPair", "\xA4\xA4\xA4\xE5", "\\a\xA4\xA4\\a\xA4\xE5"},
        Case{"CommentCharacterKept", "% \xA4\xE5", "% \\a\xA4\xE5"},
        Case{"AsciiSpecialsKept", "{}~#%\\^_$&\n", "{}~#%\\^_$&\n"},
        Case{"LineEndConsumedAsTrail", "\xA4\nx", "\\a\xA4\nx"},
        Case{"NulBytes", std::string("a\0\xA4\0", 4), std::string("a\0\\a\xA4\0", 6)},
        Case{"LeadAtEnd", "ab\xA4", "ab\\a\xA4"},
        Case{"LongAsciiRunThenPair", "0123456789abcdefghij\xA4{xyz", "0123456789abcdefghij\\a\xA4" "1xyz"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
// clang-format on

TEST(EscapeTrail, IsTheInverseOfTheConvertersUnescape) {
  int escaped = 0;
  for (int b = 0; b < 256; ++b) {
    const uint8_t e = EscapeTrail(static_cast<uint8_t>(b));
    if (e != b) {
      ++escaped;
      EXPECT_EQ(big5::UnescapeTrail(e), b) << b;
    }
  }
  EXPECT_EQ(escaped, 8);
  for (int d = '1'; d <= '8'; ++d) EXPECT_EQ(EscapeTrail(big5::UnescapeTrail(static_cast<uint8_t>(d))), d);
}

// A source read in blocks must give the same bytes wherever the blocks break, also inside a character.
TEST(Rewriter, BlockBoundariesChangeNothing) {
  const std::string source = "ab\xA4{\xA4\xA4\x80\xB1\\cdefghijklmnop\xA1\n\xFF\xFFqrstuvwxyz\xA5";
  const std::string whole = RewriteText(source);
  const auto* in = reinterpret_cast<const uint8_t*>(source.data());
  for (size_t cut1 = 0; cut1 <= source.size(); ++cut1) {
    for (size_t cut2 = cut1; cut2 <= source.size(); ++cut2) {
      std::string out(Rewriter::MaxOutput(source.size()) + 2, '\0');
      auto* o = reinterpret_cast<uint8_t*>(out.data());
      Rewriter r;
      size_t m = r.Rewrite(in, cut1, o);
      m += r.Rewrite(in + cut1, cut2 - cut1, o + m);
      m += r.Rewrite(in + cut2, source.size() - cut2, o + m);
      out.resize(m);
      ASSERT_EQ(out, whole) << cut1 << " " << cut2;
      EXPECT_TRUE(r.trail_due());  // the source ends in a first byte
    }
  }
}

TEST(Rewriter, OutputBoundHolds) {
  std::string leads(1001, '\xA4');
  Rewriter r;
  std::string out(Rewriter::MaxOutput(leads.size()), '\0');
  EXPECT_EQ(r.Rewrite(reinterpret_cast<const uint8_t*>(leads.data()), leads.size(),
                      reinterpret_cast<uint8_t*>(out.data())),
            Rewriter::MaxOutput(leads.size()));
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string ReadAll(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Several megabytes, so that the pass crosses its block size with characters split at the boundaries.
TEST(Transform, LargeSourceMatchesTheInMemoryRewriting) {
  std::string source;
  for (int i = 0; source.size() < (size_t{5} << 20); ++i) {
    source += "\\section{x} 100% ";
    for (int j = 0; j < 40 + i % 7; ++j) {
      source += static_cast<char>(0xA4 + j % 3);
      source += "\x40{}~\\^_\xA4\xFE"[j % 9];
    }
    source += i % 5 ? "\n" : "\xA4";
  }
  File src(std::tmpfile(), std::fclose), dst(std::tmpfile(), std::fclose);
  ASSERT_TRUE(src && dst);
  ASSERT_EQ(std::fwrite(source.data(), 1, source.size(), src.get()), source.size());
  std::rewind(src.get());
  ASSERT_EQ(Transform(src.get(), dst.get()), TransformStatus::kDone);
  EXPECT_EQ(ReadAll(dst.get()), RewriteText(source));
}

}  // namespace
}  // namespace preprocessor
