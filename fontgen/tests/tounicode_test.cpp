// The subfonts' ToUnicode CMaps against iconv(1): every code of a subfont that holds a Big5 character
// maps to the character iconv makes of its two bytes, and nothing else is mapped.
#include "fontgen/tounicode.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "big5/subfont.h"
#include "dvi/testing/run.h"

namespace fontgen {
namespace {

// The bfchar entries of a CMap: code to UTF-16BE in hexadecimal, checking the blocks' counts.
std::map<int, std::string> Entries(const std::string& cmap) {
  std::map<int, std::string> out;
  static const std::regex block(R"((\d+) beginbfchar\n((?:<[0-9A-F]{2}> <[0-9A-F]+>\n)*)endbfchar\n)"),
      entry(R"(<([0-9A-F]{2})> <([0-9A-F]+)>)");
  for (auto b = std::sregex_iterator(cmap.begin(), cmap.end(), block); b != std::sregex_iterator(); ++b) {
    const std::string body = (*b)[2];
    int n = 0;
    for (auto e = std::sregex_iterator(body.begin(), body.end(), entry); e != std::sregex_iterator();
         ++e, ++n)
      EXPECT_TRUE(out.emplace(std::stoi((*e)[1], nullptr, 16), (*e)[2]).second) << "code twice: " << (*e)[1];
    EXPECT_EQ(n, std::stoi((*b)[1]));
    EXPECT_LE(n, 100);
  }
  return out;
}

// What iconv(1) makes of one Big5 pair as UTF-16BE in hexadecimal: CP950 first, then BIG5; empty when
// neither gives exactly one character.
std::string IconvPair(const big5::Big5Pair& p) {
  char bytes[16];
  std::snprintf(bytes, sizeof bytes, "\\%03o\\%03o", p.lead, p.trail);
  for (const char* from : {"CP950", "BIG5"}) {
    int status = 0;
    const std::string hex =
        dvi::testing::ShellOutput(std::string("printf '") + bytes + "' | iconv -f " + from +
                                      " -t UTF-16BE 2>/dev/null | od -An -tx1 | tr -d ' \\n'",
                                  &status);
    // One character of the BMP, not an ASCII one that a lone lead byte left behind.
    if (hex.size() == 4 && hex != "fffd" && std::stoi(hex, nullptr, 16) >= 0x80) {
      std::string upper;
      for (char c : hex) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return upper;
    }
  }
  return "";
}

TEST(ToUnicodeCMap, IsAResourceThatNamesItself) {
  const std::string cmap = SubfontToUnicodeCMap(5, ToUnicodeCMapName("mingrel05"));
  EXPECT_EQ(ToUnicodeCMapName("mingrel05"), "mingrel05-UTF16");
  EXPECT_TRUE(cmap.starts_with("%!PS-Adobe-3.0 Resource-CMap\n"));
  for (const char* line : {"%%BeginResource: CMap (mingrel05-UTF16)\n", "/CMapName /mingrel05-UTF16 def\n",
                           "/CMapType 2 def\n", "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n",
                           "CMapName currentdict /CMap defineresource pop\n"})
    EXPECT_NE(cmap.find(line), std::string::npos) << line;
  EXPECT_TRUE(cmap.ends_with("%%EndResource\n%%EOF\n"));
}

TEST(ToUnicodeCMap, KnownCharacters) {
  struct Case {
    int subfont, code;
    const char* utf16;
  };
  // A1 40 the ideographic space, A4 5C (a trail byte TeX treats specially), A4 40 and A4 A4, the last
  // character of the walk inside Big5's last lead byte.
  for (const Case& k : {Case{1, 0, "3000"}, Case{2, 243, "4E48"}, Case{2, 215, "4E00"}, Case{3, 25, "4E2D"},
                        Case{55, 107, "9F98"}}) {
    const auto entries = Entries(SubfontToUnicodeCMap(k.subfont, "x"));
    ASSERT_TRUE(entries.count(k.code)) << k.subfont << " " << k.code;
    EXPECT_EQ(entries.at(k.code), k.utf16) << k.subfont << " " << k.code;
  }
}

// The first subfont, one from the middle that starts inside a lead byte's upper trail range, the
// symbols' subfont with unassigned rows (A3 C0 on), and the last, which runs past Big5's lead bytes.
TEST(ToUnicodeCMap, AgreesWithIconvOnEveryCode) {
  for (int s : {1, 2, 4, 23, 55}) {
    SCOPED_TRACE("subfont " + std::to_string(s));
    const auto entries = Entries(SubfontToUnicodeCMap(s, "x"));
    int mapped = 0;
    for (int c = 0; c < 256; ++c) {
      const std::string want = IconvPair(big5::SubfontToBig5(s, c));
      const auto it = entries.find(c);
      EXPECT_EQ(it == entries.end() ? "" : it->second, want) << "code " << c;
      mapped += !want.empty();
    }
    EXPECT_EQ(static_cast<int>(entries.size()), mapped);
    EXPECT_GT(mapped, 100);
  }
}

}  // namespace
}  // namespace fontgen
