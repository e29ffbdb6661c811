// The rewriting pass on crafted DVI files: what each page becomes, the numbering and definition of the
// subfonts, the recomputed pointers and trailer, and sources the pass must refuse.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "converter/tests/conversion.h"
#include "dvi/pages.h"
#include "dvi/testing/dvi_writer.h"

namespace converter {
namespace {

using dvi::testing::DviWriter;
using dvi::testing::FontSpec;
using testing::Convert;
using testing::Converted;
using testing::Page;
using testing::Postamble;
using Strings = std::vector<std::string>;

// A one-page source with cmr10 as font 0 (and cmbx10 as font 1), selected first.
std::vector<uint8_t> OnePage(const std::function<void(DviWriter&)>& body,
                             std::vector<FontSpec> fonts = {{0, 1, 655360, 655360, "", "cmr10"},
                                                            {1, 2, 655360, 655360, "", "cmbx10"}}) {
  // The body writes between the selection of fonts[0] and eop, so `fonts` must not be empty. With
  // the default pair the largest number is 1, which makes the first subfont 2.
  DviWriter w;
  w.BeginPage();
  w.Font(fonts[0].fontn);
  body(w);
  w.EndPage();
  for (const FontSpec& f : fonts) w.PostFont(f);
  return w.Bytes();
}

// The target must pass the same check as a source, back pointers included.
void ExpectWellFormed(const std::vector<uint8_t>& bytes) {
  dvi::DviValues v;
  EXPECT_EQ(dvi::testing::CheckMessage(bytes, &v), "");
  std::string error;
  EXPECT_TRUE(dvi::WalkBackPointers(dvi::ByteReader(bytes), v, error)) << error;
  EXPECT_EQ(bytes.size() % 4, 0u);
}

// `expected` lists target commands as text, a font definition being its opcode, number, name and
// at size. The empty `ini` leaves TessaroConfig's defaults, face mingrel at 655360.
struct PageCase {
  const char* name;
  std::function<void(DviWriter&)> body;
  Strings expected;  // the target page after the selection of font 0
  const char* ini = "";
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class Pages : public ::testing::TestWithParam<PageCase> {};

TEST_P(Pages, BecomeTheirTargetPage) {
  const PageCase& k = GetParam();
  Converted c = Convert(OnePage(k.body), k.ini);
  ASSERT_TRUE(c.ok) << c.error;
  Strings page = Page(c.bytes, 0);
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.front(), "fnt_num 0");
  page.erase(page.begin());
  EXPECT_EQ(page, k.expected);
  ExpectWellFormed(c.bytes);
}

// A4 40 is code 215 of subfont 2, A4 41 code 216; A1 40 is code 0 of subfont 1.
INSTANTIATE_TEST_SUITE_P(
    Markers, Pages,
    ::testing::Values(
        PageCase{"SameSubfontSelectedOnce",
                 [](DviWriter& w) {
                   // The second marker needs no fnt_num, as its subfont is still current. Each
                   // lead byte has 157 trail bytes and A4 is three leads after A1: 3 * 157 = 471 =
                   // 256 + 215, so code 215 of the second subfont.
                   w.Marker(0xA4, 0x40);
                   w.Marker(0xA4, 0x41);
                 },
                 {"fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 215", "set1 216"}},
        PageCase{"EachSubfontSelected",
                 [](DviWriter& w) {
                   // Font numbers follow first use, not the subfont's own number, so mingrel01
                   // gets 2 and mingrel02 gets 3. Going back to mingrel01 takes a selection but no
                   // second definition.
                   w.Marker(0xA1, 0x40);
                   w.Marker(0xA4, 0x40);
                   w.Marker(0xA1, 0x41);
                 },
                 {"fnt_def1 2 mingrel01 655360", "fnt_num 2", "set1 0", "fnt_def1 3 mingrel02 655360",
                  "fnt_num 3", "set1 215", "fnt_num 2", "set1 1"}},
        PageCase{"TextFontReselectedBeforeALetter",
                 [](DviWriter& w) {
                   // The source does not select font 0 again, so the pass has to add the
                   // selection, once for the run of letters.
                   w.Marker(0xA4, 0x40);
                   w.SetChar('a');
                   w.SetChar('b');
                 },
                 {"fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 215", "fnt_num 0", "char 97", "char 98"}},
        PageCase{"TextFontReselectedBeforeSetAndPut",
                 [](DviWriter& w) {
                   // Characters outside the one-byte commands have to bring back the text font
                   // too. The second marker selects font 2 without defining it anew.
                   w.Marker(0xA4, 0x40);
                   w.PutChar(200);
                   w.Marker(0xA4, 0x40);
                   w.SetChar(300);
                 },
                 {"fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 215", "fnt_num 0", "put1 200",
                  "fnt_num 2", "set1 215", "fnt_num 0", "set2 300"}},
        PageCase{"SourceSelectionAfterAMarkerIsTheOnlyOne",
                 [](DviWriter& w) {
                   w.Marker(0xA4, 0x40);
                   w.Font(1);
                   w.SetChar('a');
                 },
                 {"fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 215", "fnt_num 1", "char 97"}},
        PageCase{"MovesRulesAndStackKeepTheSubfont",
                 [](DviWriter& w) {
                   // In DVI, push and pop save positions, not the font, so the subfont stays
                   // current and the last marker needs no selection.
                   w.Marker(0xA4, 0x40);
                   w.Right(5);
                   w.Push();
                   w.SetRule(1, 2);
                   w.Pop();
                   w.Special("color push");
                   w.Marker(0xA4, 0x41);
                 },
                 {"fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 215", "right4 5", "push", "set_rule",
                  "pop", "xxx1 color push", "set1 216"}},
        PageCase{"MoveOfTheMarkerIsKept",
                 [](DviWriter& w) {
                   // The letter M and the special go, while the move between them stays and
                   // follows the character. The third form is x3 with the bytes 0, 1, 0, which is
                   // 256.
                   w.Raw({'M', dvi::w1, 7, dvi::xxx1, 2, 0xA4, 0x40});
                   w.Raw({'M', dvi::w0, dvi::xxx1, 2, 0xA4, 0x41});
                   w.Raw({'M', static_cast<uint8_t>(dvi::x1 + 2), 0, 1, 0, dvi::xxx1, 2, 0xA4, 0x42});
                 },
                 {"fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 215", "w1 7", "set1 216", "w0",
                  "set1 217", "x3 256"}},
        PageCase{"OrdinaryLetterMBetweenMarkers",
                 [](DviWriter& w) {
                   // An M with no two-byte special behind it is ordinary text: it is set in font
                   // 0, and the next marker has to select the subfont again.
                   w.Marker(0xA4, 0x40);
                   w.SetChar('M');
                   w.Marker(0xA4, 0x40, 3);
                 },
                 {"fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 215", "fnt_num 0", "char 77", "fnt_num 2",
                  "set1 215", "right4 3"}},
        PageCase{"MoveThenALongerSpecialIsNoMarker",
                 [](DviWriter& w) {
                   w.SetChar('M');
                   w.Right(100, 2);
                   w.Special("abc");
                 },
                 {"char 77", "right2 100", "xxx1 abc"}},
        PageCase{"TwoBytesInXxx2AreNoMarker",
                 [](DviWriter& w) {
                   // The bytes A4 40 are a character, but a marker takes xxx1; the two-byte length
                   // field of xxx2 rules this one out.
                   w.SetChar('M');
                   w.Special("\xA4\x40", 2);
                 },
                 {"char 77", "xxx2 \xA4\x40"}},
        PageCase{"DownMoveIsNoMarkerMove",
                 [](DviWriter& w) {
                   // Only a horizontal move may stand between the M and its special.
                   w.SetChar('M');
                   w.Down(4, 1);
                   w.Special("\xA4\x40");
                 },
                 {"char 77", "down1 4", "xxx1 \xA4\x40"}},
        PageCase{"BytesOutsideBig5StayAsTheyAre",
                 [](DviWriter& w) {
                   // Lead bytes 61 and 81 lie below A1, and trail byte 80 falls in the gap between
                   // 7E and A1. Each M and special is copied, with no font selected.
                   w.Marker('a', 'b');
                   w.Marker(0x81, 0x40);
                   w.Marker(0xA4, 0x80);
                 },
                 {"char 77", "xxx1 ab", "char 77", "xxx1 \x81\x40", "char 77", "xxx1 \xA4\x80"}},
        PageCase{"EscapedTrailDigitIsTheTrailByte",
                 [](DviWriter& w) {
                   // The digit 6 stands for trail byte 5C and 3 for 7E. 5C is 28 after 40, so both
                   // forms give 215 + 28 = 243; after lead A1, 7E gives 62 and the next trail
                   // byte, A1, gives 63.
                   w.Marker(0xA4, '6');
                   w.Marker(0xA4, 0x5C);
                   w.Marker(0xA1, '3');
                   w.Marker(0xA1, 0xA1);
                 },
                 {"fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 243", "set1 243",
                  "fnt_def1 3 mingrel01 655360", "fnt_num 3", "set1 62", "set1 63"}},
        PageCase{"FontTheMapNamesGetsItsFace",
                 [](DviWriter& w) {
                   // cmr10 has the prefix cmr, which the upper-case entry CMR does not match, so
                   // it takes the default face; cmbx10 finds cmbx and gets heavy.
                   w.Marker(0xA4, 0x40);
                   w.Font(1);
                   w.Marker(0xA4, 0x40);
                 },
                 {"fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 215", "fnt_num 1",
                  "fnt_def1 3 heavy02 655360", "fnt_num 3", "set1 215"},
                 "ecmap cmbx heavy 655360\necmap CMR upper 655360\n"},
        PageCase{"FontThePostambleLacksUsesTheDefaultEntry",
                 [](DviWriter& w) {
                   // Font 9 has no record, so face and at size both come from the default entry.
                   // The subfont is 2 all the same, as numbers count from the postamble's largest,
                   // 1.
                   w.Font(9);
                   w.Marker(0xA4, 0x40);
                   w.SetChar('a');
                 },
                 {"fnt_num 9", "fnt_def1 2 light02 786432", "fnt_num 2", "set1 215", "fnt_num 9", "char 97"},
                 "ecmap cmr song 655360\ndefaultchinese light 786432\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// maxfontn starts at -1 and std::max(-1, -3) keeps it there, so numbering begins at 0. Of the font
// selections only fnt4 takes a signed number, hence its use for -3.
TEST(Subfonts, NegativeTextFontIsReselectedWithFnt4) {
  Converted c = Convert(OnePage(
      [](DviWriter& w) {
        w.Marker(0xA4, 0x40);
        w.SetChar('a');
      },
      {{-3, 1, 655360, 655360, "", "cmr10"}}));
  ASSERT_TRUE(c.ok) << c.error;
  // No font numbered 0 or more: the first subfont is 0, and it is still selected.
  EXPECT_EQ(Page(c.bytes, 0), (Strings{"fnt4 -3", "fnt_def1 0 mingrel02 655360", "fnt_num 0", "set1 215",
                                       "fnt4 -3", "char 97"}));
  ExpectWellFormed(c.bytes);
}

struct NumberCase {
  std::vector<int32_t> source_fonts;
  Strings expected;  // definition and selection of the first subfont
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << "fonts";
  for (int32_t n : c.source_fonts) *os << ' ' << n;
}

class SubfontNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(SubfontNumbers, StartAboveTheLargestSourceFont) {
  std::vector<FontSpec> fonts;
  for (int32_t n : GetParam().source_fonts) fonts.push_back({n, 0, 655360, 655360, "", "cmr10"});
  Converted c = Convert(OnePage([](DviWriter& w) { w.Marker(0xA4, 0x40); }, fonts));
  ASSERT_TRUE(c.ok) << c.error;
  Strings page = Page(c.bytes, 0);
  // The source's selection, the definition, the subfont's selection and the character; the count
  // has to hold before the iterators reach for the middle two.
  ASSERT_EQ(page.size(), 4u);
  EXPECT_EQ(Strings(page.begin() + 1, page.begin() + 3), GetParam().expected);
  ExpectWellFormed(c.bytes);
}

// fnt_num reaches 63, so 64 is the first to need fnt1; 256, 65536 and 16777216 each take one more
// byte. The row with 63 before 0 shows that the largest number counts, not the last one defined.
INSTANTIATE_TEST_SUITE_P(
    ShortestForms, SubfontNumbers,
    ::testing::Values(NumberCase{{0, 1, 2, 3, 4, 5, 6, 7}, {"fnt_def1 8 mingrel02 655360", "fnt_num 8"}},
                      NumberCase{{0, 63}, {"fnt_def1 64 mingrel02 655360", "fnt1 64"}},
                      NumberCase{{63, 0}, {"fnt_def1 64 mingrel02 655360", "fnt1 64"}},
                      NumberCase{{255}, {"fnt_def2 256 mingrel02 655360", "fnt2 256"}},
                      NumberCase{{65535}, {"fnt_def3 65536 mingrel02 655360", "fnt3 65536"}},
                      NumberCase{{16777215}, {"fnt_def4 16777216 mingrel02 655360", "fnt4 16777216"}},
                      // Nothing above the largest number: the smallest free one.
                      NumberCase{{0, INT_MAX}, {"fnt_def1 1 mingrel02 655360", "fnt_num 1"}}));

// The subfont first appears on page 2, counted from 0, so it is defined there and page 3 only
// selects it. The postamble repeats the definition without asking for the checksum again.
TEST(Subfonts, DefinedInThePageOfFirstUseAndAgainBeforePostPost) {
  DviWriter w;
  for (int page = 0; page < 4; ++page) {
    w.BeginPage();
    w.Font(0);
    w.SetChar('x');
    // C6 is 37 leads after A1, and trail A1 has place 63: 37 * 157 + 63 = 5872 = 22 * 256 + 240,
    // so code 240 of subfont 23.
    if (page >= 2) w.Marker(0xC6, 0xA1);
    w.EndPage();
  }
  w.PostFont({0, 1, 655360, 655360, "", "cmr10"});
  Converted c = Convert(w.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  const Strings use = {"fnt_num 1", "set1 240"};
  EXPECT_EQ(Page(c.bytes, 1), (Strings{"fnt_num 0", "char 120"}));
  EXPECT_EQ(Page(c.bytes, 2),
            (Strings{"fnt_num 0", "char 120", "fnt_def1 1 mingrel23 655360", "fnt_num 1", "set1 240"}));
  EXPECT_EQ(Page(c.bytes, 3), (Strings{"fnt_num 0", "char 120", "fnt_num 1", "set1 240"}));
  EXPECT_EQ(Postamble(c.bytes),
            (Strings{"fnt_def1 0 cmr10 655360", "fnt_def1 1 mingrel23 655360", "post_post"}));
  EXPECT_EQ(c.checksum_calls, Strings{"mingrel23"});
  ExpectWellFormed(c.bytes);
}

TEST(Subfonts, KnownByNameAtSizeAndDesignSize) {
  // cmr10 at 10 pt and at 12 pt: two subfonts for one character; cmr10 and cmsl10 at 10 pt share one.
  DviWriter w;
  w.BeginPage();
  // Font 2 shares subfont 3 with font 0, yet each use writes a new selection, because the source's
  // own fnt_num came in between.
  for (int32_t f : {0, 1, 2, 0}) {
    w.Font(f);
    w.Marker(0xA4, 0x40);
  }
  w.EndPage();
  w.PostFont({0, 10, 655360, 655360, "", "cmr10"});
  w.PostFont({1, 11, 786432, 655360, "", "cmr10"});
  w.PostFont({2, 12, 655360, 655360, "", "cmsl10"});
  const std::vector<uint8_t> source = w.Bytes();
  Converted c = Convert(source);
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(Page(c.bytes, 0),
            (Strings{"fnt_num 0", "fnt_def1 3 mingrel02 655360", "fnt_num 3", "set1 215", "fnt_num 1",
                     "fnt_def1 4 mingrel02 786432", "fnt_num 4", "set1 215", "fnt_num 2", "fnt_num 3",
                     "set1 215", "fnt_num 0", "fnt_num 3", "set1 215"}));
  // One name asked for twice: the lookup runs for each definition added, not for each name.
  EXPECT_EQ(c.checksum_calls, (Strings{"mingrel02", "mingrel02"}));

  // The definitions carry the checksums asked for and the map entry's design size.
  dvi::testing::RecordingClient client;
  ASSERT_EQ(dvi::testing::CheckMessage(c.bytes, nullptr, &client), "");
  ASSERT_EQ(client.fonts.size(), 5u);
  EXPECT_EQ(client.fonts[3].checksum, testing::TestChecksum(1));
  EXPECT_EQ(client.fonts[4].checksum, testing::TestChecksum(2));
  // Face and design size come from the configuration, while the at size still follows the text
  // font, 786432 for font 1.
  Converted sized = Convert(source, "defaultchinese kai 720000\n");
  dvi::testing::RecordingClient sized_client;
  ASSERT_EQ(dvi::testing::CheckMessage(sized.bytes, nullptr, &sized_client), "");
  EXPECT_EQ(sized_client.fonts[3].name, "kai02");
  EXPECT_EQ(sized_client.fonts[3].designsize, 720000);
  EXPECT_EQ(sized_client.fonts[4].atsize, 786432);
}

TEST(Subfonts, MoreThan255FontsAllDefined) {
  // 300 text fonts at different sizes, each with characters of two subfonts: 900 fonts in all.
  DviWriter w;
  const int n = 300;
  for (int page = 0; page < 3; ++page) {
    w.BeginPage();
    // Each page uses its own hundred fonts, so subfonts are still being added on the last page. F9
    // D5 falls in subfont 55: 88 * 157 + 115 = 13931 = 54 * 256 + 107.
    for (int f = page * 100; f < page * 100 + 100; ++f) {
      w.Font(f);
      w.Marker(0xA4, 0x40);
      w.Marker(0xF9, 0xD5);
    }
    w.EndPage();
  }
  // A different at size for each font keeps the pass from sharing subfonts between them.
  for (int f = 0; f < n; ++f) w.PostFont({f, 0, 655360 + f, 655360, "", "cmr10"});
  Converted c = Convert(w.Bytes());
  ASSERT_TRUE(c.ok) << c.error;
  dvi::testing::RecordingClient client;
  ASSERT_EQ(dvi::testing::CheckMessage(c.bytes, nullptr, &client), "");
  ASSERT_EQ(client.fonts.size(), 900u);
  // Text font f owns the numbers 300 + 2f and 300 + 2f + 1. For i = 401 that is font 200: number
  // 701, mingrel55, at size 655560.
  for (int i = 0; i < 2 * n; ++i) {
    const dvi::FontDef& f = client.fonts[n + i];
    EXPECT_EQ(f.fontn, n + i);
    EXPECT_EQ(f.name, i % 2 ? "mingrel55" : "mingrel02");
    EXPECT_EQ(f.atsize, 655360 + i / 2);
  }
  // Page 2 begins with font 200, whose first subfont is 300 + 400 = 700; its selection comes
  // third, after the text font's selection and the definition.
  EXPECT_EQ(Page(c.bytes, 2)[2], "fnt2 700");
  ExpectWellFormed(c.bytes);
}

// 255 bytes is the most xxx1 can hold. The 20000 bytes would fit two length bytes but are given
// four and three, and those opcodes must come through unchanged, with the subfont still selected
// afterwards.
TEST(Pass, SpecialsOfAnyLengthCopiedWhole) {
  const std::string big(20000, 'x');
  const std::string max1(255, 'y');
  Converted c = Convert(OnePage([&](DviWriter& w) {
    w.Marker(0xA4, 0x40);
    w.Special(big, 4);
    w.Special(max1, 1);
    w.Special(big, 3);
    w.Marker(0xA4, 0x41);
  }));
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(Page(c.bytes, 0), (Strings{"fnt_num 0", "fnt_def1 2 mingrel02 655360", "fnt_num 2", "set1 215",
                                       "xxx4 " + big, "xxx1 " + max1, "xxx3 " + big, "set1 216"}));
  ExpectWellFormed(c.bytes);
}

TEST(Pass, SourceWithoutMarkersIsCopiedByteForByte) {
  for (int extra = 0; extra < 4; ++extra) {
    DviWriter w;
    // A comment longer by 0 to 3 bytes shifts the offsets, so each remainder of the file length by
    // 4 comes up before padding.
    w.comment = std::string(" TeX output") + std::string(static_cast<size_t>(extra), '.');
    for (int page = 0; page < 3; ++page) {
      w.BeginPage();
      w.Font(0);
      // Near misses of a marker: a one-byte special after M, a move followed by a letter instead
      // of a special, and a special of three bytes.
      w.SetChar('M');
      w.Special("M");
      w.Raw({'M', dvi::right1, 3, 'M', dvi::xxx1, 3, 'a', 'b', 'c'});
      w.DefineFont({0, 1, 655360, 655360, "", "cmr10"});
      w.EndPage();
    }
    w.PostFont({0, 1, 655360, 655360, "", "cmr10"});
    w.PostNop();
    std::vector<uint8_t> source = w.Bytes();
    // TeX's padding: four to seven bytes 223, to a multiple of 4.
    while (source.size() % 4 != 0) source.push_back(dvi::kTrailer);
    Converted c = Convert(source);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.bytes, source) << "comment of " << extra << " more bytes";
  }
}

TEST(Pass, PointersAndTrailerRecomputed) {
  // Pages that shrink by different amounts, so the offsets and the padding change.
  for (int markers = 0; markers < 5; ++markers) {
    DviWriter w;
    for (int page = 0; page < 3; ++page) {
      w.BeginPage();
      w.Font(0);
      // Page p gets markers + p of them, so even the run with 0 has three in all. Each marker
      // loses 3 bytes, M and the 4-byte special becoming a 2-byte set1, while the page of first
      // use gains a definition.
      for (int i = 0; i < markers + page; ++i) w.Marker(0xA4, static_cast<uint8_t>(0x40 + i), 1000);
      w.EndPage();
    }
    w.PostFont({0, 1, 655360, 655360, "", "cmr10"});
    DviWriter::Finish finish;
    // The source's trailer is 7 bytes whatever its length, so the target's padding has to be
    // worked out afresh.
    finish.trailer = 7;
    Converted c = Convert(w.Bytes(finish));
    ASSERT_TRUE(c.ok) << c.error;
    ExpectWellFormed(c.bytes);
    dvi::DviValues v;
    ASSERT_EQ(dvi::testing::CheckMessage(c.bytes, &v), "");
    std::vector<int32_t> table;
    std::string error;
    ASSERT_TRUE(dvi::BuildPageTable(dvi::ByteReader(c.bytes), v, table, error)) << error;
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(v.postloc, table[3]);
    size_t trailer = 0;
    while (c.bytes[c.bytes.size() - 1 - trailer] == dvi::kTrailer) ++trailer;
    EXPECT_GE(trailer, 4u);
    EXPECT_LE(trailer, 7u);
  }
}

struct DamagedCase {
  const char* name;
  std::function<void(DviWriter&)> last_page;
  const char* error;
  int64_t at = -1;  // where the error is, counted from the last page's bop; -1: not looked at
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

// Sources that pass the check but whose pages do not lead to the postamble it found.
TEST_P(Damaged, SourcesAreRefused) {
  // The damage lies after a sound page with a marker. The last page gets no eop here: a case that
  // needs one writes it itself.
  DviWriter w;
  w.BeginPage();
  w.Font(0);
  w.Marker(0xA4, 0x40);
  w.EndPage();
  w.BeginPage();
  w.Font(0);
  GetParam().last_page(w);
  w.PostFont({0, 1, 655360, 655360, "", "cmr10"});
  Converted c = Convert(w.Bytes());
  EXPECT_FALSE(c.ok);
  // Drops the position, which follows " at "; a message without one is compared whole, as find
  // then gives npos.
  EXPECT_EQ(c.error.substr(0, c.error.find(" at ")), GetParam().error) << c.error;
  if (GetParam().at >= 0) {
    EXPECT_EQ(c.error,
              std::string(GetParam().error) + " at byte " + std::to_string(w.bops()[1] + GetParam().at));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Damaged,
    ::testing::Values(DamagedCase{"SpecialRunsIntoThePostamble",
                                  [](DviWriter& w) {
                                    // No content follows the length 40, and the post command after
                                    // it has only 29 bytes, so the special would reach into the
                                    // font definition behind it.
                                    w.Raw({dvi::xxx1, 40});
                                  },
                                  "command error"},
                      DamagedCase{"SpecialRunsPastTheEnd",
                                  [](DviWriter& w) {
                                    w.Raw({dvi::xxx1 + 3, 0, 0, 0x10, 0});
                                  },
                                  "command error"},
                      DamagedCase{"MarkerRunsIntoThePostamble",
                                  [](DviWriter& w) {
                                    w.Raw({'M', dvi::right4});
                                  },
                                  "command error"},
                      DamagedCase{"PostPostInAPage",
                                  [](DviWriter& w) {
                                    // The command is complete, with a pointer and the id byte 2,
                                    // and eop follows it, yet post_post has no place between bop
                                    // and eop.
                                    w.Raw({dvi::post_post, 0, 0, 0, 0, 2});
                                    w.EndPage();
                                  },
                                  "command error"},
                      // 250 to 255 are no DVI command; copied, they made a target that dvitype refuses. One
                      // in a text font with a run of characters after it, one in a subfont right before the
                      // end of the pages. bop and the selection of font 0 take 46 bytes.
                      DamagedCase{"UndefinedOpcodeAmongCharacters",
                                  [](DviWriter& w) {
                                    w.Byte(250);
                                    for (char ch : std::string("undefined opcode")) w.SetChar(ch);
                                    w.Marker(0xA4, 0x40);
                                    w.EndPage();
                                  },
                                  "command error", 46},
                      DamagedCase{"UndefinedOpcodeAfterAMarker",
                                  [](DviWriter& w) {
                                    // The marker before it takes 5 bytes (M, xxx1, the length and
                                    // two bytes of Big5), hence 46 + 5.
                                    w.Marker(0xA4, 0x40);
                                    w.Byte(255);
                                    w.EndPage();
                                  },
                                  "command error", 46 + 5},
                      DamagedCase{"BopOutsideTheChain",
                                  [](DviWriter& w) {
                                    // A whole page built by hand: bop, ten zero counts in 40 bytes
                                    // and the back pointer -1. The chain from the postamble does
                                    // not pass through it, so the check accepts the file and the
                                    // pass has to notice the extra bop.
                                    w.EndPage();
                                    w.Byte(dvi::bop);
                                    w.Raw(std::vector<uint8_t>(40, 0));
                                    w.Raw({0xFF, 0xFF, 0xFF, 0xFF});
                                    w.EndPage();
                                  },
                                  "page count error"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace converter
