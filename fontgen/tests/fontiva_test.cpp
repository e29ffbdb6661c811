// The fontiva program: its command line, the text around the characters, the walk, and what it does
// with fonts it must refuse or characters it must write empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "big5/subfont.h"
#include "big5/unicode.h"
#include "dvi/testing/small_disk.h"
#include "fontgen/tests/fixtures.h"

namespace fontgen {
namespace {

using testing::Character;
using testing::Characters;
using testing::Fixture;
using testing::RunFontiva;
using testing::ScratchDir;

// Compared with the whole of standard error, so each blank and newline counts. The %02d is literal
// text here, printed to the user as it stands.
constexpr const char* kUsage =
    "Usage: Fontiva ttffile subfont fontname UID_prefix\n"
    "\n"
    "  with subfont: [1,55]\n"
    "       fontname: e.g. Morwen\n"
    "       UID_prefix: [4000,16777]\n"
    "\n"
    "  PS Fontname is fontname+subfont(%02d)\n";

TEST(Fontiva, FewerThanFourArgumentsGiveTheUsage) {
  // The font exists and the two other arguments are valid, so the missing fourth one is all that
  // can bring up the usage.
  const auto r = RunFontiva(Fixture(testing::kFixtureSet, "conv.ttf") + " 1 Morwen");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
}

TEST(Fontiva, HeaderOfMorwen05) {
  // The fifth argument, "extra", must not disturb the run: the status is still 0 and the header is
  // the usual one.
  const auto r = RunFontiva(Fixture(testing::kFixtureSet, "conv.ttf") + " 5 Morwen 4000 extra");
  ASSERT_EQ(r.status, 0) << r.err;
  // The subfont number shows up in two ways: as two digits after the family name (Morwen05), and
  // added to a thousand times the prefix in the UniqueID, 4000 * 1000 + 5 = 4000005.
  const std::string expected =
      "%!FontType1-1.0: CJKMorwen 001.001\n"
      "%%CreationDate: December 20, 1994\n"
      "%%VMusage: 030000 030000\n"
      "11 dict begin\n"
      "/FontInfo 8 dict dup begin\n"
      "/version (001.001) readonly def\n"
      "/FullName (Morwen05) readonly def\n"
      "/FamilyName (Morwen) readonly def\n"
      "/Weight (Regular) readonly def\n"
      "/ItalicAngle 0 def\n"
      "/isFixedPitch true def\n"
      "/UnderlinePosition -215 def\n"
      "/UnderlineThickness 50 def\n"
      "end readonly def\n"
      "/FontName /Morwen05 def\n"
      "/PaintType 0 def\n"
      "/FontType 1 def\n"
      "/FontMatrix [0.001 0 0 0.001 0 -0.2] readonly def\n"
      "/Encoding 256 array def\n"
      "1 1 256 {dup 10 lt {\n"
      "(cjk )}{dup 100 lt {\n"
      "(cjk  )}{(cjk   )} ifelse\n"
      "} ifelse dup 3 -1 roll 3 string cvs\n"
      "3 exch putinterval cvn} for\n"
      "Encoding astore pop\n"
      "/FontBBox [0 -200 1000 900] readonly def\n"
      "/UniqueID 4000005 def\n"
      "currentdict end\n"
      "currentfile eexec\n"
      "dup /Private 14 dict dup begin\n"
      "/-| { string currentfile exch readstring pop } executeonly def\n"
      "/|- { noaccess def } executeonly def\n"
      "/| { noaccess put } executeonly def\n"
      "/BlueValues [ ] |-\n"
      "/MinFeature{16 16} |-\n"
      "/StdHW [ 24 ] |-\n"
      "/StdVW [ 48 ] |-\n"
      "/ForceBold false def\n"
      "/password 5839 def\n"
      "/UniqueID 4000005 def\n"
      "/OtherSubrs \n"
      "[ {} {} {} \n"
      "{systemdict /internaldict known not\n"
      "{pop 3}\n"
      "{1183615869 systemdict /internaldict get exec\n"
      "dup /startlock known\n"
      "{/startlock get exec}\n"
      "{dup /strtlck known\n"
      "{/strtlck get exec}\n"
      "{pop 3}\n"
      "ifelse}\n"
      "ifelse}\n"
      "ifelse\n"
      "} executeonly\n"
      "]|-\n"
      "/Subrs 4 array\n"
      "dup 0 {\n"
      "3 0 callothersubr\n"
      "pop\n"
      "pop\n"
      "setcurrentpoint\n"
      "return\n"
      "} |\n"
      "dup 1 {\n"
      "0 1 callothersubr\n"
      "return\n"
      "} |\n"
      "dup 2 {\n"
      "0 2 callothersubr\n"
      "return\n"
      "} |\n"
      "dup 3 {\n"
      "return\n"
      "} |\n"
      "|-\n"
      "2 index /CharStrings 257 dict dup begin\n";
  // Only the front of the output is compared. An output shorter than the header gives a shorter
  // substring and fails the comparison.
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
}

TEST(Fontiva, CharactersInWalkOrderThenTheTrailer) {
  const auto r = RunFontiva(Fixture(testing::kFixtureSet, "conv.ttf") + " 12 Morwen 4000");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("/FullName (Morwen12) readonly def\n"), std::string::npos);
  size_t ids = 0;
  // The match begins at a newline, and stepping one character past it is enough for the next
  // search to find the following entry instead of the same one.
  for (size_t at = 0; (at = r.out.find("\n/UniqueID 4000012 def\n", at)) != std::string::npos; ++at) ++ids;
  EXPECT_EQ(ids, 2u);  // in the font dictionary and in the private one
  const auto chars = Characters(r.out);
  ASSERT_EQ(chars.size(), 256u);
  // Characters keeps the order of the text, so this checks the order of writing as well as the
  // numbers: code 0 is cjk1, code 255 is cjk256.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(chars[c].n, c + 1);
  // An empty character is exactly these four lines.
  EXPECT_NE(r.out.find("\n/cjk7 {\n0 1000 hsbw\nclosepath\nendchar } |-\n/cjk8 {\n"), std::string::npos);
  // It begins with the last character's closing line, so that nothing can stand between that
  // character and .notdef.
  const std::string trailer =
      "endchar } |-\n"
      "/.notdef { 0 250 hsbw endchar } |-\n"
      "end end readonly put noaccess put\n"
      "dup /FontName get exch definefont pop\n"
      "mark currentfile closefile\n";
  // Must stop the test here: with a shorter output the unsigned subtraction below would wrap
  // around and substr would throw.
  ASSERT_GE(r.out.size(), trailer.size());
  EXPECT_EQ(r.out.substr(r.out.size() - trailer.size()), trailer);
}

// Debian's Traditional-Chinese fonts: Unicode maps only, one of them a collection of four faces.
constexpr const char* kMingti = "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf";
constexpr const char* kKaiti = "/usr/share/fonts/truetype/arphic-bkai00mp/bkai00mp.ttf";
constexpr const char* kUming = "/usr/share/fonts/truetype/arphic/uming.ttc";

// The arguments go to the shell as written, so a face name with blanks carries its own quotes.
struct Refusal {
  std::string args;
  std::string message;
};

// Each is refused before anything is written: the message, exit status -1, empty standard output.
TEST(Fontiva, RefusedRuns) {
  // This font converts without fault, so in the cases that use it the refusal can come only from
  // the arguments.
  const std::string conv = Fixture(testing::kFixtureSet, "conv.ttf");
  // The first group varies the font file, the second the face, the last the numbers. Faces count
  // from 0, so a font with one face has no face 1 and the collection of four has no face 4. A lone
  // --face is answered with the option's own message, not with the usage. The number cases lie
  // just outside each end of the range, and "x1", which has no leading digits, is quoted back as
  // typed.
  const Refusal cases[] = {
      {Fixture(testing::kFixtureSet, "absent.ttf") + " 1 M 4000", "Can't open ttffile\n"},
      {Fixture(testing::kFixtureSet, "no_cmap.ttf") + " 1 M 4000", "Not found format 2 mapping\n"},
      {Fixture(testing::kFixtureSet, "cut_directory.ttf") + " 1 M 4000",
       "Font file too short for its table directory\n"},
      {Fixture(testing::kFixtureSet, "cut_tables.ttf") + " 1 M 4000",
       "Font file truncated: the cmap table lies past its end\n"},
      {Fixture(testing::kFixtureSet, "missing_head.ttf") + " 1 M 4000", "Missing head table\n"},
      {Fixture(testing::kFixtureSet, "upem0.ttf") + " 1 M 4000", "unitsPerEm is 0 in the head table\n"},
      {Fixture(testing::kFixtureSet, "short_subheaders.ttf") + " 1 M 4000",
       "Format 2 mapping too short for its subheaders\n"},
      {Fixture(testing::kFixtureSet, "collection.ttf") + " 1 M 4000",
       "Font collection too short for its face offsets\n"},
      {"--face 1 " + conv + " 1 M 4000", "No face 1: the font has 1 face\n"},
      {"--face 'AR PL Nothing' " + conv + " 1 M 4000", "No face named AR PL Nothing in the font\n"},
      {"--face 4 " + std::string(kUming) + " 1 M 4000", "No face 4: the font has 4 faces\n"},
      {"--face", "Option --face needs a face number or name\n"},
      {conv + " 0 M 4000", "Subfont 0 is outside [1,55]\n"},
      {conv + " 56 M 4000", "Subfont 56 is outside [1,55]\n"},
      {conv + " x1 M 4000", "Subfont x1 is outside [1,55]\n"},
      {conv + " 1 M 3999", "UID_prefix 3999 is outside [4000,16777]\n"},
      {conv + " 1 M 16778", "UID_prefix 16778 is outside [4000,16777]\n"},
  };
  // The checks are EXPECT, so one case that fails does not hide the ones after it; the arguments
  // in each message tell the case.
  for (const Refusal& c : cases) {
    const auto r = RunFontiva(c.args);
    EXPECT_EQ(r.status, 255) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// A font with no Big5 map is read through its Unicode map (format 4 or 12) and big5/'s table, a
// collection's face chosen by number or by name. Each character is judged by fontTools' own reading of
// the same face: the contours of the glyph its best Unicode map gives for the character's code point,
// an empty character with the composite-glyph message, or an empty character for a missing one.
TEST(Fontiva, FontsWithoutABig5MapAreReadThroughTheirUnicodeMap) {
  // `face` is what fontiva is given, a number, a name or nothing, while `index` is always the
  // number of that same face for the peer. The two must agree in each case, or the characters
  // would be judged by another face's glyphs.
  struct Case {
    const char* what;
    std::string font;
    std::string face;  // --face
    int index;         // the face for fontTools
    int subfont;
    std::string note;  // on standard error before any character's message
  };
  // The names are given in two spellings: "ar pl uming tw" in small letters must find face 2 all
  // the same. The subfonts differ from case to case, so that various parts of the Big5 order are
  // read.
  const Case cases[] = {
      {"AR PL Mingti2L", kMingti, "", 0, 1, ""},
      {"AR PL Mingti2L, by its name", kMingti, "AR PL Mingti2L Big5", 0, 12, ""},
      {"AR PL Mingti2L, deep in the set", kMingti, "", 0, 48, ""},
      {"AR PL KaitiM", kKaiti, "", 0, 30, ""},
      {"UMing TW by name", kUming, "ar pl uming tw", 2, 12, ""},
      {"UMing face 3", kUming, "3", 3, 40, ""},
      {"UMing without a face", kUming, "", 0, 5,
       "Font collection of 4 faces: face 0 (AR PL UMing CN) taken; --face chooses another\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty face leaves the option out altogether, which is how the collection's default face
    // is tried. Names hold blanks and need quoting for the shell.
    const std::string face = c.face.empty() ? "" : "--face " + dvi::testing::Quote(c.face) + " ";
    const auto r = RunFontiva(face + c.font + " " + std::to_string(c.subfont) + " M 4000");
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty note matches any text, so this checks something only for the collection read
    // without --face. Messages about characters may follow the note.
    EXPECT_TRUE(r.err.starts_with(c.note)) << r.err;
    // The code points of the subfont's 256 characters in code order, as decimal numbers. Each has
    // a blank before it, so the list can be joined directly to the face index in the command
    // below.
    std::string codes;
    for (int k = 0; k < big5::kSubfontSize; ++k) {
      const big5::Big5Pair pair = big5::SubfontToBig5(c.subfont, k);
      codes += " " + std::to_string(static_cast<uint32_t>(big5::Big5PairToUnicode(pair.lead, pair.trail)));
    }
    int status = 0;
    // The peer answers with one line for each code point, in the order given: "composite",
    // "missing" or "contours" and a number. The lines are read below in step with the characters.
    const std::string peer =
        testing::Shell("/usr/bin/python3 " + std::string(BIG5_SOURCE_DIR) + "/fontgen/tests/face_glyphs.py " +
                           c.font + " " + std::to_string(c.index) + codes,
                       &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(peer);
    const std::vector<Character> chars = Characters(r.out);
    // With exactly 256 characters, the k-th line of the peer and the k-th character belong to the
    // same code; one character lost would shift all later comparisons.
    ASSERT_EQ(chars.size(), 256u);
    int drawn = 0, composite = 0;
    for (const Character& ch : chars) {
      std::string line;
      // Stops the test if the peer gave fewer lines than there are characters, since nothing is
      // left to compare with.
      ASSERT_TRUE(std::getline(lines, line));
      // A glyph of three contours has two "closepath" lines in its body, so it reads as "contours
      // 3". An empty body needs its own word, because adding one would make it a glyph of one
      // contour.
      size_t contours = 0;
      for (size_t at = 0; (at = ch.body.find("closepath", at)) != std::string::npos; ++at) ++contours;
      // The last contour's closepath closes the character, outside the body.
      const std::string got = ch.body.empty() ? "empty" : "contours " + std::to_string(contours + 1);
      if (line == "composite" || line == "missing") {
        EXPECT_EQ(got, "empty") << "cjk" << ch.n << ": " << line;
        // Adds 1 for a composite glyph and 0 for a missing one: both are written empty, but only
        // the composite ones are expected to give a message.
        composite += line == "composite";
      } else if (line == "contours 0") {
        // The glyph exists but has nothing to draw, as a blank does. The character is empty, and
        // no message is counted for it.
        EXPECT_EQ(got, "empty") << "cjk" << ch.n;
      } else {
        // Compared as text, so the peer's line must have the same form as `got`, for example
        // "contours 3".
        EXPECT_EQ(got, line) << "cjk" << ch.n;
        ++drawn;
      }
    }
    // Guards against a run that agrees with the peer only because nearly every character is empty
    // on both sides.
    EXPECT_GT(drawn, 150);
    // The same message is written once for each composite glyph, so the number of messages must
    // equal the number of composites the peer named.
    size_t said = 0;
    for (size_t at = 0; (at = r.err.find("Font error or composite font\n", at)) != std::string::npos; ++at)
      ++said;
    EXPECT_EQ(said, static_cast<size_t>(composite));
  }
}

// The small Unicode-only fixture: U+4E00 (Big5 A440, subfont 2's character 216) is its one triangle.
TEST(Fontiva, UnicodeMapOfASmallFont) {
  // Each lead byte has 157 codes. A440 comes after the three rows A1, A2 and A3, at position 471
  // counted from 0; less the 256 codes of subfont 1 that is code 215 of subfont 2, written as
  // cjk216.
  const auto r = RunFontiva(Fixture(testing::kFixtureSet, "no_format2.ttf") + " 2 M 4000");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Character> chars = Characters(r.out);
  ASSERT_EQ(chars.size(), 256u);
  for (const Character& ch : chars) {
    // Checks both directions at once: character 216 must have a body and each of the others must
    // have none.
    EXPECT_EQ(ch.body.empty(), ch.n != 216) << "cjk" << ch.n;
  }
}

// The redirection is appended to the program's arguments and works through the shell, so the
// program itself sees only an output that fails.
struct WriteFailure {
  const char* name;
  std::string redirection;  // where the shell sends standard output
  std::string message;
};

// A subfont that does not reach its reader whole is a failed run, never exit status 0. The real font's
// subfont is some 150 kB, more than the small disk holds, and gives no messages of its own.
TEST(Fontiva, FailedWritesOfStandardOutputFailTheRun) {
  // Declared before the disk, whose mount point lies inside it: objects are destroyed in reverse
  // order, so the disk goes first and the directory after it.
  ScratchDir dir("write");
  // 64 KiB: too small for a subfont.
  const dvi::testing::SmallDisk disk(dir.File("small"), "64k");
  std::vector<WriteFailure> cases = {
      {"device full", "> /dev/full", "Can't write standard output: No space left on device\n"},
      {"closed", ">&-", "Can't write standard output: Bad file descriptor\n"},
  };
  // Added only when the mount worked. Otherwise the path would not lead to the small disk, and the
  // write would have no reason to run out of room.
  if (disk.mounted())
    cases.push_back({"disk full", "> " + dir.File("small/out.txt"),
                     "Can't write standard output: No space left on device\n"});
  for (const WriteFailure& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunFontiva(Fixture(testing::kFixtureSet, "bsmi.ttf") + " 1 M 4000 " + c.redirection);
    EXPECT_EQ(r.status, 255);
    // Standard error must hold this one message and nothing else, which is why the font has to be
    // one that gives no messages of its own.
    EXPECT_EQ(r.err, c.message);
  }
  // Comes after the loop, so the two cases that need no mount are checked for every user; only the
  // full disk is reported as skipped.
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root; the full disk was not tried";
}

TEST(Fontiva, NumbersReadAsStrtolReadsThem) {
  // strtol skips leading blanks, takes a sign and stops at the first character that is no digit.
  // So " +7x" is 7 and " 4001z" is 4001, which gives Morwen07 and the UniqueID 4001 * 1000 + 7 =
  // 4001007. The single quotes keep the blanks through the shell.
  const auto r = RunFontiva(Fixture(testing::kFixtureSet, "conv.ttf") + " ' +7x' Morwen ' 4001z'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("/FontName /Morwen07 def\n"), std::string::npos);
  EXPECT_NE(r.out.find("/UniqueID 4001007 def\n"), std::string::npos);
}

// `messages` is the whole of standard error in the order written, and `empty` lists the characters
// that the fault empties. Numbers are code + 1, so A149, code 9, is cjk10.
struct BrokenGlyph {
  const char* font;
  std::string messages;
  std::vector<int> empty;  // glyph numbers written without contours
};

// A fault in one glyph or one lookup empties that character only; the run completes with status 0.
TEST(Fontiva, BrokenGlyphsGiveEmptyCharacters) {
  // Messages come in walk order. The composite glyph sits at A148, so its message stands before a
  // fault at A149 and after one at A145. Its character, cjk9, is empty in the good font too and
  // therefore is not listed under `empty`. In the last case the lookup already fails at A148, so
  // the composite glyph is never reached and its message is absent.
  const BrokenGlyph cases[] = {
      {"beyond_loca.ttf", "Font error in Big5 code A141: glyph 999 lies beyond loca\n", {2}},
      {"cut_glyf.ttf",
       "Font error or composite font\nFont error in Big5 code A149: glyph 11 runs past the end of the file\n",
       {10}},
      {"repeat_past.ttf",
       "Font error or composite font\n"
       "Font error in Big5 code A149: glyph 11 has a flag repeat past its point count\n",
       {10}},
      {"endpts_order.ttf",
       "Font error in Big5 code A145: glyph 6 has its contour end points out of order\n"
       "Font error or composite font\n",
       {6}},
      {"outside_array.ttf",
       "Big5 code A140: the map points outside its glyph index array\n"
       "Big5 code A141: the map points outside its glyph index array\n"
       "Big5 code A142: the map points outside its glyph index array\n"
       "Big5 code A143: the map points outside its glyph index array\n"
       "Big5 code A144: the map points outside its glyph index array\n"
       "Big5 code A145: the map points outside its glyph index array\n"
       "Big5 code A146: the map points outside its glyph index array\n"
       "Big5 code A147: the map points outside its glyph index array\n"
       "Big5 code A148: the map points outside its glyph index array\n"
       "Big5 code A149: the map points outside its glyph index array\n",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  // The undamaged font is the reference: beside the emptied characters, a damaged font must give
  // the same bodies as this one.
  const auto good = Characters(RunFontiva(Fixture(testing::kFixtureSet, "conv.ttf") + " 1 M 4000").out);
  ASSERT_EQ(good.size(), 256u);
  for (const BrokenGlyph& c : cases) {
    const auto r = RunFontiva(Fixture(testing::kFixtureSet, c.font) + " 1 M 4000");
    EXPECT_EQ(r.status, 0) << c.font;
    EXPECT_EQ(r.err, c.messages) << c.font;
    const auto chars = Characters(r.out);
    // The loop below indexes up to 255, so a run with fewer characters has to stop the test here.
    ASSERT_EQ(chars.size(), 256u) << c.font;
    for (int n = 1; n <= 256; ++n) {
      const bool empty = std::find(c.empty.begin(), c.empty.end(), n) != c.empty.end();
      if (std::string(c.font) == "beyond_loca.ttf" && !empty) continue;  // a different map
      // Comparing the neighbours as well shows that the fault stays in its own character. For
      // cut_glyf.ttf cjk10 must be empty, while cjk11 and the rest equal the good font's.
      EXPECT_EQ(chars[n - 1].body, empty ? "" : good[n - 1].body) << c.font << " cjk" << n;
    }
  }
}

}  // namespace
}  // namespace fontgen
