// Subfonts of the real font (AR PL Mingti2L with a Big5 map) through the real peers: t1asm assembles
// them, Ghostscript loads them and draws their characters where fontTools' reading of the TrueType
// glyph puts its ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "big5/subfont.h"
#include "big5/unicode.h"
#include "fontgen/tests/fixtures.h"

namespace fontgen {
namespace {

using testing::Fixture;
using testing::ReadText;
using testing::RunFontiva;
using testing::ScratchDir;
using testing::Shell;
using testing::WriteText;

std::string SubfontName(int subfont) {
  char name[32];
  std::snprintf(name, sizeof name, "Mingti%02d", subfont);
  return name;
}

// Makes subfont s of the real font and assembles it; gives the path of the PFA file.
std::string MakePfa(const std::string& dir, int subfont) {
  const auto r =
      RunFontiva(Fixture(testing::kFixtureSet, "bsmi.ttf") + " " + std::to_string(subfont) + " Mingti 4000");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "subfont " << subfont;
  const std::string base = dir + "/" + SubfontName(subfont);
  WriteText(base + ".txt", r.out);
  int status = 0;
  Shell("t1asm -a " + base + ".txt " + base + ".pfa 2>&1", &status);
  EXPECT_EQ(status, 0) << "t1asm on subfont " << subfont;
  return base + ".pfa";
}

TEST(Peers, EverySubfontAssemblesAndLoadsWithAllItsCharacters) {
  const ScratchDir scratch("all");
  const std::string& dir = scratch.path();
  std::string job;
  for (int s = 1; s <= 55; ++s) {
    job += ReadText(MakePfa(dir, s));
    // Every character's outline through the interpreter, by code 0 to 255.
    job += "/" + SubfontName(s) +
           " findfont 10 scalefont setfont 0 1 255 { newpath 0 0 moveto 1 string dup 0 4 -1 roll put "
           "false charpath } for\n(" +
           SubfontName(s) + " loaded) =\n";
  }
  WriteText(dir + "/all.ps", job);
  int status = 0;
  const std::string out =
      Shell("gs -q -dSAFER -dNODISPLAY -dBATCH -dNOPAUSE " + dir + "/all.ps 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  for (int s = 1; s <= 55; ++s) EXPECT_NE(out.find(SubfontName(s) + " loaded\n"), std::string::npos) << s;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

// Follows each character's commands as a Type 1 interpreter moves its pen, and gives the largest
// distance (in either coordinate) between where a contour ends and where it started.
int LargestGapAtClose(const std::string& text, int* contours) {
  std::istringstream in(text);
  std::string word;
  std::vector<int> operands;
  int x = 0, y = 0, startx = 0, starty = 0, gap = 0;
  while (in >> word) {
    if (std::isdigit(static_cast<unsigned char>(word.back())) && word[0] != '/') {
      operands.push_back(std::atoi(word.c_str()));
      continue;
    }
    if (word == "hsbw") {
      x = y = startx = starty = 0;
    } else if (word == "rmoveto" && operands.size() == 2) {
      startx = x += operands[0];
      starty = y += operands[1];
    } else if ((word == "rlineto" && operands.size() == 2) || (word == "rrcurveto" && operands.size() == 6)) {
      for (size_t i = 0; i < operands.size(); i += 2) {
        x += operands[i];
        y += operands[i + 1];
      }
    } else if (word == "closepath") {
      gap = std::max({gap, std::abs(x - startx), std::abs(y - starty)});
      ++*contours;
    }
    operands.clear();
  }
  return gap;
}

// Truncated curve operands make each curve end up to 2 units short of its end point; the outline must
// not carry that along, so every contour of every character closes within a few units of its start.
TEST(Peers, ContoursOfTheRealFontCloseWhereTheyStart) {
  int contours = 0;
  for (int s = 1; s <= 55; ++s) {
    const auto r =
        RunFontiva(Fixture(testing::kFixtureSet, "bsmi.ttf") + " " + std::to_string(s) + " Mingti 4000");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t begin = r.out.find("/cjk1 {\n");
    ASSERT_NE(begin, std::string::npos);
    EXPECT_LE(LargestGapAtClose(r.out.substr(begin), &contours), 3) << "subfont " << s;
  }
  EXPECT_GT(contours, 55 * 256);
}

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<bool> ink;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && ink[y * width + x]; }
};

// Renders a PostScript page with Ghostscript into a grey map of 400 x 400 pixels at 72 dpi.
Raster Render(const std::string& ps, const std::string& pgm) {
  int status = 0;
  const std::string out =
      Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r72 -g400x400 -sOutputFile=" + pgm + " " + ps +
                " 2>&1",
            &status);
  EXPECT_EQ(status, 0) << out;
  std::string data = ReadText(pgm);
  Raster r;
  r.width = r.height = 400;
  const size_t pixels = 400 * 400;
  EXPECT_GE(data.size(), pixels);
  if (data.size() < pixels) return r;
  r.ink.resize(pixels);
  const size_t start = data.size() - pixels;  // the maximum value line ends the header
  for (size_t i = 0; i < pixels; ++i) r.ink[i] = static_cast<unsigned char>(data[start + i]) < 128;
  return r;
}

// Ink pixels of `a` with no ink of `b` within one pixel, which absorbs the two rasterizers' edge rules.
int Stray(const Raster& a, const Raster& b) {
  int stray = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (!a.at(x, y)) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = b.at(x + dx, y + dy);
      if (!near) ++stray;
    }
  }
  return stray;
}

int InkCount(const Raster& r) { return static_cast<int>(std::count(r.ink.begin(), r.ink.end(), true)); }

// Character `code` (from 0) of the Type 1 font `pfa` named `name`, and a PostScript drawing of the
// TrueType glyph in the glyph space with the font matrix's shift of 0.2 em applied, both at 300 pt to the
// em at the origin (50, 100): the Type 1 character has at least half the glyph's ink, and neither has
// more than `ink / margin` pixels of ink away from the other's.
void ExpectSameInk(const std::string& tag, const std::string& pfa, const std::string& name, int code,
                   const std::string& drawing, int least_ink, int margin) {
  WriteText(tag + "_t1.ps", ReadText(pfa) + "/" + name +
                                " findfont 300 scalefont setfont 50 100 moveto /cjk" +
                                std::to_string(code + 1) + " glyphshow showpage\n");
  WriteText(tag + "_tt.ps", "gsave 50 100 translate 0.3 0.3 scale\n" + drawing + "grestore showpage\n");
  const Raster type1 = Render(tag + "_t1.ps", tag + "_t1.pgm");
  const Raster truetype = Render(tag + "_tt.ps", tag + "_tt.pgm");
  const int ink = InkCount(truetype);
  ASSERT_GT(ink, least_ink) << tag;
  EXPECT_GT(InkCount(type1), ink / 2) << tag;
  EXPECT_LE(Stray(type1, truetype), ink / margin) << tag;
  EXPECT_LE(Stray(truetype, type1), ink / margin) << tag;
}

TEST(Peers, CharactersDrawWhereTheTrueTypeGlyphsInk) {
  const ScratchDir scratch("ink");
  const std::string& dir = scratch.path();
  std::ifstream list(Fixture(testing::kFixtureSet, "bsmi_drawings.txt"));
  int subfont = 0, code = 0, checked = 0;
  std::string drawing;
  while (list >> subfont >> code >> drawing) {
    const std::string pfa = MakePfa(dir, subfont);
    const std::string tag = dir + "/" + std::to_string(subfont) + "_" + std::to_string(code);
    ExpectSameInk(tag, pfa, SubfontName(subfont), code, ReadText(Fixture(testing::kFixtureSet, drawing)),
                  2000, 200);
    ++checked;
  }
  EXPECT_GE(checked, 3);
}

// UMing's composite characters (℃, ㎝, Roman numerals, circled numbers, a compatibility ideograph), built
// from their components, ink where fontTools' reading of the same glyphs puts it.
TEST(Peers, CompositeCharactersDrawWhereTheirComponentsInk) {
  const std::string uming = "/usr/share/fonts/truetype/arphic/uming.ttc";
  const ScratchDir scratch("components");
  const std::string& dir = scratch.path();
  const struct {
    int subfont, code;  // code: from 0 in the subfont
  } kCases[] = {{1, 95}, {1, 167}, {1, 174}, {1, 246}, {1, 251}, {25, 146}, {38, 102}};
  for (const auto& c : kCases) {
    const big5::Big5Pair pair = big5::SubfontToBig5(c.subfont, c.code);
    const std::string unicode =
        std::to_string(static_cast<uint32_t>(big5::Big5PairToUnicode(pair.lead, pair.trail)));
    const std::string glyphs =
        std::string("/usr/bin/python3 ") + BIG5_SOURCE_DIR + "/fontgen/tests/face_glyphs.py ";
    const std::string tag = dir + "/" + std::to_string(c.subfont) + "_" + std::to_string(c.code);
    const auto r = RunFontiva("--components " + uming + " " + std::to_string(c.subfont) + " Uming 4000");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("composite"), std::string::npos) << r.err;
    WriteText(tag + ".txt", r.out);
    int status = 0;
    ASSERT_EQ(Shell(glyphs + uming + " 0 " + unicode, &status), "composite\n") << tag;
    Shell("t1asm -a " + tag + ".txt " + tag + ".pfa 2>&1", &status);
    ASSERT_EQ(status, 0);
    char name[32];
    std::snprintf(name, sizeof name, "Uming%02d", c.subfont);
    const std::string drawing = Shell(glyphs + "--draw " + uming + " 0 " + unicode, &status);
    ASSERT_EQ(status, 0) << drawing;
    // The charstrings' rounding drift runs on from one component's contours into the next ones', so a
    // later component may sit a unit or two off: twice the simple characters' margin.
    ExpectSameInk(tag, tag + ".pfa", name, c.code, drawing, 1000, 100);
  }
}

}  // namespace
}  // namespace fontgen
