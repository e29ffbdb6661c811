// The readers behind the font kinds: dvips map lines, PostScript encoding vectors, VF files (judged by
// vftovp's reading of TeX Live's own), and the METAFONT mode chosen for a base resolution.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dvi/bytes.h"
#include "dvi/testing/run.h"
#include "io/whole_file.h"
#include "viewer/engine/font_map.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/virtual_font.h"

namespace engine {
namespace {

// Each row pairs one map line with the fields ParseFontMapLine must fill. Rows with taken false
// are compared by return value alone, so their other columns are only fillers.
TEST(FontMapLines, EntriesAsUpdmapWritesThem) {
  struct Case {
    const char* line;
    bool taken;
    const char* tfm;
    const char* psname;
    // Expected bare, without the marks before it: "<cmr10.pfb", "<<eufm10.pfa" and "< foo.pfb"
    // with its blank all leave just the file name.
    const char* font_file;
    const char* encoding;
    // A line without SlantFont or ExtendFont must give 0 and 1. The number stands before its
    // operator, so ".167 SlantFont" gives slant 0.167 and leaves extend at 1.
    double slant, extend;
  } cases[] = {
      {"cmr10 CMR10 <cmr10.pfb", true, "cmr10", "CMR10", "cmr10.pfb", "", 0, 1},
      {"ec-lmr10 LMRoman10-Regular \" enclmec ReEncodeFont \" <lm-ec.enc <lmr10.pfb", true, "ec-lmr10",
       "LMRoman10-Regular", "lmr10.pfb", "lm-ec.enc", 0, 1},
      {"ptmro8r NimbusRomNo9L-Regu \" .167 SlantFont TeXBase1Encoding ReEncodeFont \" <8r.enc <utmr8a.pfb",
       true, "ptmro8r", "NimbusRomNo9L-Regu", "utmr8a.pfb", "8r.enc", 0.167, 1},
      {"ptmrr8rn NimbusRomNo9L-Regu \"TeXBase1Encoding ReEncodeFont .82 ExtendFont\" <8r.enc <utmr8a.pfb",
       true, "ptmrr8rn", "NimbusRomNo9L-Regu", "utmr8a.pfb", "8r.enc", 0, 0.82},
      {"eufm10 EUFM10 <<eufm10.pfa", true, "eufm10", "EUFM10", "eufm10.pfa", "", 0, 1},
      {"foo Foo \" Enc ReEncodeFont \" <[foo.enc < foo.pfb", true, "foo", "Foo", "foo.pfb", "foo.enc", 0, 1},
      // Nothing to draw: comments, printer-resident fonts, TrueType.
      {"% cmr10 CMR10 <cmr10.pfb", false, "", "", "", "", 0, 1},
      {"pcrr8r Courier \"TeXBase1Encoding ReEncodeFont\" <8r.enc", false, "", "", "", "", 0, 1},
      {"uming UMing <uming.ttf", false, "", "", "", "", 0, 1},
      {"", false, "", "", "", "", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FontMapEntry e;
    ASSERT_EQ(ParseFontMapLine(c.line, e), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(e.tfm, c.tfm);
    EXPECT_EQ(e.psname, c.psname);
    EXPECT_EQ(e.font_file, c.font_file);
    EXPECT_EQ(e.encoding_file, c.encoding);
    EXPECT_DOUBLE_EQ(e.slant, c.slant);
    EXPECT_DOUBLE_EQ(e.extend, c.extend);
  }
}

// Asks the installed TeX tree where a file is. Returns the first line of the output without its
// newline, or an empty string when the command fails, which callers assert against before opening
// the path.
std::string Kpsewhich(const std::string& name) {
  int status = 0;
  const std::string out = dvi::testing::ShellOutput("kpsewhich " + name, &status);
  if (status != 0) return {};
  return out.substr(0, out.find('\n'));
}

TEST(Encodings, TeXLivesVectorsReadWhole) {
  struct Case {
    const char* file;
    int code;
    const char* name;
  } cases[] = {
      {"8r.enc", 65, "A"},       {"8r.enc", 0, ".notdef"},     {"8r.enc", 39, "quoteright"},
      {"lm-ec.enc", 0, "grave"}, {"lm-ec.enc", 233, "eacute"}, {"lm-ec.enc", 28, "fi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.code));
    const std::string path = Kpsewhich(c.file);
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(io::ReadWholeFile(path, bytes));
    const std::vector<std::string> names =
        ParseEncoding(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Must stop the test on failure, since the next line indexes by character code.
    ASSERT_EQ(names.size(), 256u);
    EXPECT_EQ(names[static_cast<size_t>(c.code)], c.name);
  }
  EXPECT_TRUE(ParseEncoding("/E [ /a /b ] def").empty());  // not 256 names
}

// Every character of TeX Live's VF files as vftovp lists it: present, with its width, and the local
// fonts with their names and sizes.
TEST(VirtualFontFiles, ReadAsVftovpReadsThem) {
  for (const char* font : {"ptmr7t", "phvb7t", "zptmcmr"}) {
    SCOPED_TRACE(font);
    const std::string vf = Kpsewhich(std::string(font) + ".vf"), tfm = Kpsewhich(std::string(font) + ".tfm");
    ASSERT_FALSE(vf.empty());
    int status = 0;
    // Octal codes make the listing write every character as "O 101"; by default letters and digits
    // come as "C A", which the search for "(CHARACTER O " below would miss.
    const std::string pl =
        dvi::testing::ShellOutput("vftovp -charcode-format=octal " + vf + " " + tfm, &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(io::ReadWholeFile(vf, bytes));
    VfFile file;
    std::string why;
    ASSERT_TRUE(ReadVf(bytes, file, why)) << why;
    // (MAPFONT D n (FONTNAME name) ...: the local fonts in order.
    size_t fonts = 0, at = 0;
    while ((at = pl.find("(FONTNAME ", at)) != std::string::npos) {
      at += 10;
      const std::string name = pl.substr(at, pl.find(')', at) - at);
      // The listing may name more fonts than ReadVf returned, so the bound is checked before the
      // index moves on.
      ASSERT_LT(fonts, file.fonts.size());
      EXPECT_EQ(file.fonts[fonts++].name, name);
    }
    EXPECT_EQ(fonts, file.fonts.size());
    // (CHARACTER O 101 ... (CHARWD R w) ... (MAP ...: each listed character has a packet.
    int characters = 0;
    at = 0;
    while ((at = pl.find("(CHARACTER O ", at)) != std::string::npos) {
      at += 13;
      // Base 8 turns "101" into 65; parsing stops at the first character that is no octal digit.
      const int code = static_cast<int>(std::strtol(pl.c_str() + at, nullptr, 8));
      ASSERT_LT(code, 256);
      const VfPacket& p = file.packets[static_cast<size_t>(code)];
      EXPECT_TRUE(p.present) << code;
      EXPECT_FALSE(p.dvi.empty()) << code;
      // Both searches start at the current character. A width found beyond the next "(CHARACTER"
      // belongs to a later one and is not compared; for the last character next is npos, so any
      // width found counts.
      const size_t wd = pl.find("(CHARWD R ", at), next = pl.find("(CHARACTER", at);
      if (wd != std::string::npos && wd < next) {
        const double w = std::strtod(pl.c_str() + wd + 10, nullptr);
        // The packet's width is in units of 2^-20 of the design size: 524288 would be 0.5. The
        // tolerance is just over one unit, leaving room for the listing's rounded decimals.
        EXPECT_NEAR(p.tfm / double(1 << 20), w, 1e-6) << code;
      }
      ++characters;
    }
    // Without this, a listing in which the search matched nothing would pass the loop unchecked.
    EXPECT_GT(characters, 50);
    int present = 0;
    // The loop above proves that listed characters have packets; equal totals also prove that no
    // packet is marked present without being listed.
    for (const VfPacket& p : file.packets) present += p.present;
    EXPECT_EQ(present, characters);
  }
  std::vector<uint8_t> cut;
  VfFile file;
  std::string why;
  // Asserted, because an unread file would leave the vector empty and the refusal below would then
  // say nothing about truncation.
  ASSERT_TRUE(io::ReadWholeFile(Kpsewhich("ptmr7t.vf"), cut));
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(ReadVf(cut, file, why));
  EXPECT_FALSE(ReadVf({1, 2, 3}, file, why));
}

// A resolution between two modes goes to the closer one: 164 takes the 160 mode, 4 away. Beyond
// the ends of the table the outermost mode serves, so 1 gives 44 and 9000 gives 3386.
TEST(MetafontModes, NearestModeOfTheTable) {
  struct Case {
    int dpi;
    // The resolution of the chosen mode itself, which differs from the one asked for unless the
    // table has an exact match.
    int base;
    const char* mode;
  } cases[] = {
      {300, 300, "cx"},         {600, 600, "ljfour"}, {150, 150, "ljlo"},
      {96, 96, "atarins"},      {164, 160, "itoh"},   {1, 44, "fourfour"},
      {9000, 3386, "linolttz"}, {140, 144, "iw"},     {330, 320, "neclm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const MetafontMode m = NearestMode(c.dpi);
    EXPECT_EQ(m.dpi, c.base);
    EXPECT_EQ(m.name, c.mode);
    EXPECT_FALSE(m.name.empty());
  }
}

}  // namespace
}  // namespace engine
