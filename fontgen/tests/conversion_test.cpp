// The reader and the outline conversion on small fonts that fontTools builds: each character of a
// subfont against the charstring body it must have.
#include <gtest/gtest.h>

#include "fontgen/make_subfont.h"
#include "fontgen/tests/fixtures.h"
#include "io/whole_file.h"

namespace fontgen {
namespace {

using testing::Characters;
using testing::Fixture;

struct Made {
  bool ok = false;
  std::string text;
  std::string messages;
};

Made Make(const std::string& font, int subfont, bool components = false) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(io::ReadWholeFile(Fixture(testing::kFixtureSet, font), bytes)) << font;
  Made m;
  SubfontRequest request{subfont, "Morwen", 4000};
  request.components = components;
  m.ok = MakeSubfont(bytes, request, m.text, m.messages);
  return m;
}

std::map<int, std::string> Bodies(const std::string& text) {
  std::map<int, std::string> bodies;
  for (const auto& c : Characters(text)) bodies[c.n] = c.body;
  return bodies;
}

constexpr const char* kTriangle = "0 0 rmoveto\n100 0 rlineto\n-100 100 rlineto\n0 -100 rlineto\n";
constexpr const char* kOneOff = "0 0 rmoveto\n66 0 33 33 0 66 rrcurveto\n-99 -99 rlineto\n";
constexpr const char* kOffEnd = "0 0 rmoveto\n100 0 rlineto\n0 66 -33 0 -66 -66 rrcurveto\n";
constexpr const char* kPoint = "50 50 rmoveto\n0 0 rlineto\n";
constexpr const char* kMixed =
    "0 0 rmoveto\n66 0 33 33 0 66 rrcurveto\n-65 1 -33 33 0 66 rrcurveto\n-1 -199 rlineto\n";

struct Case {
  const char* what;
  int n;  // glyph number: code + 1
  std::string body;
};

// Subfont 1 of conv.ttf: A140 is code 0, A240 code 157, A2C4 code 255.
const Case kSubfont1[] = {
    {"on-curve triangle", 1, kTriangle},
    // After a curve the current point is where its written displacements end (99, 99 here), so the
    // closing line is drawn from there.
    {"one off-curve point", 2, kOneOff},
    {"two off-curve points with the implied point (150,50)", 3,
     "0 0 rmoveto\n66 0 50 16 33 33 rrcurveto\n34 34 16 50 0 66 rrcurveto\n-199 -199 rlineto\n"},
    {"contour ending off the curve; -33.33 truncated to -33", 4, kOffEnd},
    {"single point", 5, kPoint},
    // The first contour leaves the current point at (1,0); the second starts from there.
    {"second contour relative to where the first one's curve ended", 6,
     std::string(kOffEnd) + "closepath\n9 10 rmoveto\n10 0 rlineto\n-10 10 rlineto\n0 -10 rlineto\n"},
    // A curve after a curve starts at its on-curve point; only the relative start absorbs the drift.
    {"curve following a curve", 7, kMixed},
    {"glyph without contours", 8, ""},
    {"composite glyph", 9, ""},
    {"flag repeat count 0 stands for one point", 10, kTriangle},
    {"trail byte above the subheader's range", 11, ""},
    {"trail byte below the subheader's range (A240)", 158, ""},
    {"A250", 174, kPoint},
    {"zero glyph-index entry under an idDelta of 4 (A251)", 175, ""},
    {"A252", 176, kMixed},
    {"last code A2C4, 16-bit deltas", 256,
     "0 0 rmoveto\n1000 0 rlineto\n-1000 900 rlineto\n0 -900 rlineto\n"},
};

TEST(Conversion, CharactersOfSubfont1) {
  const Made m = Make("conv.ttf", 1);
  ASSERT_TRUE(m.ok) << m.messages;
  const auto bodies = Bodies(m.text);
  ASSERT_EQ(bodies.size(), 256u);
  for (const Case& c : kSubfont1) EXPECT_EQ(bodies.at(c.n), c.body) << c.what;
  EXPECT_EQ(m.messages, "Font error or composite font\n");  // once, for the composite glyph
}

// components.ttf holds each composite glyph beside a simple glyph of the points it must come to.
TEST(Conversion, CompositeGlyphsAreBuiltFromTheirComponentsWhenAsked) {
  const struct {
    const char* what;
    int composite, simple;  // glyph numbers
  } kPairs[] = {
      {"moved by an offset", 8, 2},
      {"turned by a 2x2 matrix, then moved", 9, 3},
      {"second component placed by matching points", 10, 4},
      {"a composite inside a composite, scaled with its offset", 11, 5},
      {"a curve under different x and y scales", 12, 7},
  };
  const Made built = Make("components.ttf", 1, true);
  ASSERT_TRUE(built.ok) << built.messages;
  const auto bodies = Bodies(built.text);
  for (const auto& p : kPairs) {
    EXPECT_NE(bodies.at(p.simple), "") << p.what;
    EXPECT_EQ(bodies.at(p.composite), bodies.at(p.simple)) << p.what;
  }
  // A glyph made of itself and one matching a point it lacks stay empty, each said once.
  EXPECT_EQ(bodies.at(13), "");
  EXPECT_EQ(bodies.at(14), "");
  EXPECT_EQ(built.messages,
            "Font error in Big5 code A14C: glyph 13 nests its components too deeply\n"
            "Font error in Big5 code A14D: glyph 14 matches a point it does not have\n");

  // Unasked, every composite glyph is written empty and said, as always.
  const Made plain = Make("components.ttf", 1);
  ASSERT_TRUE(plain.ok);
  for (const auto& p : kPairs) EXPECT_EQ(Bodies(plain.text).at(p.composite), "") << p.what;
  size_t said = 0;
  for (size_t at = 0; (at = plain.messages.find("Font error or composite font\n", at)) != std::string::npos;
       ++at)
    ++said;
  EXPECT_EQ(said, 7u);
}

TEST(Conversion, LeadByteOfASingleByteCodeMapsNothing) {
  // Lead byte A3 is a single-byte code of this font; A440 (code 215) is an ordinary two-byte code.
  const Made m = Make("conv.ttf", 2);
  ASSERT_TRUE(m.ok) << m.messages;
  const auto bodies = Bodies(m.text);
  for (int n = 59; n <= 215; ++n) EXPECT_EQ(bodies.at(n), "") << "cjk" << n;
  EXPECT_EQ(bodies.at(216), kOneOff);
}

TEST(Conversion, WalkStartsAndEndsWhereTheNumberingSays) {
  const Made second = Make("conv.ttf", 2);
  EXPECT_EQ(Bodies(second.text).at(1), kPoint);  // A2C5
  const Made last = Make("conv.ttf", 55);
  ASSERT_TRUE(last.ok) << last.messages;
  const auto bodies = Bodies(last.text);
  EXPECT_EQ(bodies.at(1), kTriangle);  // F948
  EXPECT_EQ(bodies.at(256), kOneOff);  // FACC, past the Big5 area
}

TEST(Conversion, ShortLocaFormatReadsTheSame) {
  const Made long_loca = Make("conv.ttf", 1);
  const Made short_loca = Make("conv_short.ttf", 1);
  ASSERT_TRUE(short_loca.ok) << short_loca.messages;
  EXPECT_EQ(short_loca.text, long_loca.text);
}

TEST(Conversion, ScalesFromTheFontBoxCorner) {
  // unitsPerEm 2048, xMin -10, yMin -20: x = 1024 becomes 1034 * 1000 / 2048 = 504 (504.88 truncated).
  const Made m = Make("upem2048.ttf", 1);
  ASSERT_TRUE(m.ok) << m.messages;
  EXPECT_EQ(Bodies(m.text).at(1), "504 9 rmoveto\n477 0 rlineto\n-477 489 rlineto\n0 -489 rlineto\n");
}

TEST(Conversion, FirstFormat2SubtableInRecordOrderIsTheMap) {
  // The first record is under platform 0 and maps A140 to the curve; the second, Big5's, to the triangle.
  const Made m = Make("two_maps.ttf", 1);
  ASSERT_TRUE(m.ok) << m.messages;
  EXPECT_EQ(Bodies(m.text).at(1), kOneOff);
}

}  // namespace
}  // namespace fontgen
