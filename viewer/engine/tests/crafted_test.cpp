// The engine over DVI files written command by command: the Chinese marker in its forms, two-byte
// characters, rules, the stack, the font look-up and damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dvi/opcodes.h"
#include "dvi/testing/dvi_writer.h"
#include "pk_builder.h"
#include "support.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/engine_state.h"
#include "viewer/engine/pk_font.h"

namespace engine::test {
namespace {

using dvi::testing::DviWriter;
using dvi::testing::FontSpec;
using testing::DcCall;
using testing::RecordingDc;
using testing::RecordingTrace;

uint32_t PkSum(const std::string& font, int res = 300) {
  return PkChecksum(ReadBytes(kPkDir + "/dpi" + std::to_string(res) + "/" + font + ".pk"));
}

FontSpec Font(const std::string& name = "cmr10", int32_t fontn = 0) {
  FontSpec f;
  f.fontn = fontn;
  f.name = name;
  f.checksum = PkSum(name.starts_with("em") ? "c" + name.substr(1) : name);
  return f;
}

// A document of crafted pages over the fixture fonts at 300 dpi.
class Crafted : public ::testing::Test {
 protected:
  std::string Write(DviWriter& w, const std::string& name = "doc.dvi") {
    const std::string path = dir.File(name);
    EXPECT_TRUE(dvi::testing::WriteFile(path, w.Bytes()));
    return path;
  }
  // Loads and paints every page; gives the trace.
  RecordingTrace Render(DviWriter& w, engine::ViewerSettings s) {
    engine = std::make_unique<Engine>(std::move(s));
    engine->SetMetricsContext(&dc);
    EXPECT_EQ(engine->LoadDvi(Write(w)), 1) << engine->errorst;
    return PaintAll(*engine, dc);
  }
  RecordingTrace Render(DviWriter& w) { return Render(w, TestSettings(300, ttf.path())); }

  // The engine's advance of a letter of cmr10, measured by the h of the letter set after it.
  int32_t Advance(int code) {
    DviWriter w;
    w.PostFont(Font());
    w.BeginPage();
    w.Font(0);
    w.SetChar(code);
    w.SetChar('x');
    w.EndPage();
    const RecordingTrace t = Render(w);
    return t.chars.at(1).h;
  }

  TempDir dir{"engine_test"}, ttf{"engine_test"};
  RecordingDc dc;
  std::unique_ptr<Engine> engine;
};

std::vector<std::string> Lines(const RecordingTrace& t, const std::string& kind) {
  std::vector<std::string> out;
  for (const std::string& l : t.lines) {
    if (l.starts_with(kind + " ")) out.push_back(l);
  }
  return out;
}

TEST_F(Crafted, MarkerWithAMoveDrawsTheCharacterAtTheMsPlaceAndMovesByMWidthPlusTheMove) {
  const int32_t m = Advance('M');
  ASSERT_GT(m, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> move;  // the command between M and the special
    int32_t movement;
  };
  const std::vector<Case> cases = {
      {"right3 -5000", {dvi::right1 + 2, 0xFF, 0xEC, 0x78}, -5000},
      {"none", {}, 0},
      {"right1 7", {dvi::right1, 7}, 7},
      {"w0 (w = 300)", {dvi::w0}, 300},
      {"x2 -2", {dvi::x1 + 1, 0xFF, 0xFE}, -2},
      {"x0 (x = 0)", {dvi::x0}, 0},
  };
  for (const Case& c : cases) {
    DviWriter w;
    w.PostFont(Font());
    w.BeginPage();
    w.Font(0);
    w.Move(dvi::w1 + 1, 300);  // w = 300, h = 300
    w.Byte('M');
    w.Raw(c.move);
    w.Raw({dvi::xxx1, 2, 0xA4, 0x40});
    w.SetChar('x');
    w.EndPage();
    dc.Clear();
    const RecordingTrace t = Render(w);
    ASSERT_EQ(t.chars.size(), 1u) << c.what;  // the M is hidden
    EXPECT_EQ(t.chars[0].h, 300 + m + c.movement) << c.what;
    const auto text = dc.Of(DcCall::TextOut);
    ASSERT_EQ(text.size(), 1u) << c.what;
    EXPECT_EQ(text[0].text, "\xA4\x40") << c.what;
    EXPECT_EQ(text[0].x, engine->ToPixels(300)) << c.what;
    EXPECT_EQ(Lines(t, "text"),
              std::vector<std::string>{"text a440 " + std::to_string(engine->ToPixels(300)) + " 0 300 0"})
        << c.what;
    EXPECT_EQ(text[0].font.facename, engine::kDefaultChineseFace);
  }
}

TEST_F(Crafted, AnMNotFollowedByASpecialIsAnOrdinaryLetter) {
  const int32_t m = Advance('M');
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.Byte('M');
  w.Raw({dvi::right1, 5});
  w.SetChar('x');
  w.Byte('M');
  w.Raw({dvi::xxx1, 3, 'a', 'b', 'c'});  // a special of three bytes is no marker
  w.EndPage();
  const RecordingTrace t = Render(w);
  ASSERT_EQ(t.chars.size(), 3u);
  EXPECT_EQ(t.chars[0].code, 'M');
  EXPECT_EQ(t.chars[1].h, m + 5);
  EXPECT_EQ(t.chars[2].code, 'M');
  EXPECT_TRUE(dc.Of(DcCall::TextOut).empty());
}

TEST_F(Crafted, EscapedTrailBytesAreDrawnAsTheCharactersTheyStandFor) {
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  const std::string digits = "12345678";
  for (char d : digits) w.Marker(0xA4, static_cast<uint8_t>(d));
  w.Marker(0xA4, '9');
  w.EndPage();
  Render(w);
  std::string drawn;
  for (const DcCall& c : dc.Of(DcCall::TextOut)) drawn += c.text.substr(1);
  EXPECT_EQ(drawn, "{}~#%\\^_9");
}

TEST_F(Crafted, Set1MStartsAMarkerToo) {
  const int32_t m = Advance('M');
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.Raw({dvi::set1, 'M', dvi::xxx1, 2, 0xB1, 0xC6});
  w.SetChar('x');
  w.EndPage();
  const RecordingTrace t = Render(w);
  ASSERT_EQ(t.chars.size(), 1u);
  EXPECT_EQ(t.chars[0].h, m);
  EXPECT_EQ(Lines(t, "text").size(), 1u);
}

TEST_F(Crafted, HiddenMOfAPkFontChangesNoPixel) {
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.Marker(0xA4, 0x40);
  w.EndPage();
  Render(w);
  EXPECT_TRUE(dc.Of(DcCall::DrawBitmap).empty());
  EXPECT_TRUE(dc.Of(DcCall::SetPixel).empty());
  EXPECT_TRUE(dc.black.empty());
}

// set2 carries a two-byte code: drawn with the Chinese face in the file's byte order; set2 moves by
// `chineseadvance`, put2 does not move and keeps the font the context has.
TEST_F(Crafted, TwoByteCharactersOfSet2AndPut2) {
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.Raw({dvi::set1 + 1, 0xA4, 0x40});
  w.Raw({dvi::put1 + 1, 0xA4, 0xA4});
  w.SetChar('x');
  w.EndPage();
  const RecordingTrace t = Render(w);
  const int32_t chineseadvance = static_cast<int32_t>(std::floor(0.9636 * 10 * 65536 + 0.5));
  ASSERT_EQ(t.chars.size(), 1u);
  EXPECT_EQ(t.chars[0].h, chineseadvance);
  const auto text = dc.Of(DcCall::TextOut);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].text, "\xA4\x40");
  EXPECT_EQ(text[1].text, "\xA4\xA4");
  EXPECT_EQ(text[1].x, engine->ToPixels(chineseadvance));
  EXPECT_EQ(Lines(t, "text")[0].substr(0, 10), "text a440 ");
}

// The Chinese face of a font: `defaultc` or the first "ecmap" entry of its prefix, with its style and
// scales; the size follows the number in the font's name.
TEST_F(Crafted, ChineseLogFontFollowsTheMapAndTheNameSize) {
  engine::ViewerSettings s = TestSettings(300, ttf.path());
  s.maparray.push_back({"cmbx", "hei", 1, 1.1, 0.9});
  s.maparray.push_back({"cmbx", "second", 2, 1.0, 1.0});
  s.maparray.push_back({"cmti", "kai", 2, 1.0, 1.0});
  DviWriter w;
  w.PostFont(Font("cmr10", 0));
  w.PostFont(Font("cmbx10", 1));
  w.PostFont(Font("cmti10", 2));
  w.BeginPage();
  for (int f = 0; f < 3; ++f) {
    w.Font(f);
    w.Marker(0xA4, 0x40);
  }
  w.EndPage();
  Render(w, s);
  const auto text = dc.Of(DcCall::TextOut);
  ASSERT_EQ(text.size(), 3u);
  // (16 × 10 + 5) × 300 ÷ 120 ÷ 10 = 41.25: 41 pixels; width half of it.
  struct Want {
    std::string face;
    int height, width, weight, italic;
  };
  const std::vector<Want> want = {
      {engine::kDefaultChineseFace, 41, 20, 400, 0}, {"hei", 45, 20, 700, 0}, {"kai", 41, 20, 400, 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(text[i].font.facename, want[i].face) << i;
    EXPECT_EQ(text[i].font.height, want[i].height) << i;
    EXPECT_EQ(text[i].font.width, want[i].width) << i;
    EXPECT_EQ(text[i].font.weight, want[i].weight) << i;
    EXPECT_EQ(text[i].font.italic, want[i].italic) << i;
    EXPECT_EQ(text[i].font.quality, 2) << i;
  }
}

TEST_F(Crafted, RulesAreRectanglesFromTheBaselineUpAtLeastOnePixel) {
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.SetRule(655360, 6553600);  // 10pt high, 100pt wide
  w.SetRule(0, 65536);         // no height: nothing drawn, h still moves
  w.SetRule(65536, -5);        // negative width: nothing
  w.PutRule(100, 100);         // thinner than a pixel
  w.Font(0);
  w.SetChar('x');
  w.EndPage();
  const RecordingTrace t = Render(w);
  const auto rects = dc.Of(DcCall::Rectangle);
  ASSERT_EQ(rects.size(), 2u);
  const int wpx = engine->ToPixels(6553600), hpx = engine->ToPixels(655360);
  EXPECT_EQ(rects[0].x, 0);
  EXPECT_EQ(rects[0].y, 0);
  EXPECT_EQ(rects[0].x2, wpx);
  EXPECT_EQ(rects[0].y2, -hpx);
  const int x1 = engine->ToPixels(6553600 + 65536 - 5);
  EXPECT_EQ(rects[1].x, x1);
  EXPECT_EQ(rects[1].x2, x1 + 1);
  EXPECT_EQ(rects[1].y2, -1);
  EXPECT_EQ(t.chars.at(0).h, 6553600 + 65536 - 5);
  EXPECT_EQ(Lines(t, "rule")[0], "rule 0 0 " + std::to_string(wpx) + " " + std::to_string(hpx) + " 0 0");
}

TEST_F(Crafted, RegistersAndStack) {
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.Move(dvi::w1 + 3, 1000);    // w4: h 1000
  w.Move(dvi::x1, 20);          // x1: h 1020
  w.Move(dvi::down1 + 1, 300);  // v 300
  w.Push();
  w.Move(dvi::y1 + 2, 40);  // v 340
  w.Move(dvi::z1 + 3, -5);  // v 335
  w.Byte(dvi::w0);          // h 2020
  w.Byte(dvi::x0);          // h 2040
  w.Byte(dvi::y0);          // v 375
  w.Byte(dvi::z0);          // v 370
  w.PutChar('x');
  w.Pop();
  w.PutChar('x');
  w.EndPage();
  const RecordingTrace t = Render(w);
  ASSERT_EQ(t.chars.size(), 2u);
  EXPECT_EQ(t.chars[0].h, 2040);
  EXPECT_EQ(t.chars[0].v, 370);
  EXPECT_EQ(t.chars[1].h, 1020);
  EXPECT_EQ(t.chars[1].v, 300);
}

// A page deeper than its postamble says, or one that pops more than it pushed, ends where it breaks;
// what was drawn before stays.
TEST_F(Crafted, StackOverflowAndUnderflowEndThePage) {
  for (bool overflow : {true, false}) {
    DviWriter w;
    w.stackdepth = 1;
    w.PostFont(Font());
    w.BeginPage();
    w.Font(0);
    w.PutChar('a');
    if (overflow) {
      w.Push();
      w.Push();
    } else {
      w.Push();
      w.Pop();
      w.Pop();
    }
    w.PutChar('b');
    w.EndPage();
    engine.reset();
    const RecordingTrace t = Render(w);
    ASSERT_EQ(t.chars.size(), 1u) << overflow;
    EXPECT_EQ(t.chars[0].code, 'a');
    EXPECT_TRUE(engine->Caption().empty());
  }
}

// The postamble's depth is an unsigned two-byte number: 40,000 pushes are a valid page, drawn whole by
// Paint and by the pages painted apart (whose saved start keeps no stack).
TEST_F(Crafted, StackDeeperThan32767IsDrawn) {
  constexpr int kDepth = 40000;
  DviWriter w;
  w.stackdepth = kDepth;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.PutChar('a');
  for (int i = 0; i < kDepth; ++i) w.Push();
  w.PutChar('b');
  for (int i = 0; i < kDepth; ++i) w.Pop();
  w.PutChar('c');
  w.EndPage();
  const RecordingTrace t = Render(w);
  EXPECT_EQ(engine->values().stackdepth, kDepth);
  ASSERT_EQ(t.chars.size(), 3u);
  EXPECT_EQ(t.chars[2].code, 'c');
  EXPECT_EQ(t.chars[2].h, t.chars[0].h);  // back where the first push was
  const std::vector<PreparedPage> pages = engine->PreparePages(0, 0, dc);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].start->dvistack.empty());
  RecordingDc apart;
  engine->PaintPage(pages[0], apart);
  EXPECT_EQ(apart.Of(DcCall::DrawBitmap).size(), 3u);
}

TEST_F(Crafted, FontNumbersSelectTheFirstRecordAndUnknownNumbersKeepTheFont) {
  DviWriter w;
  w.PostFont(Font("cmr10", 300));
  w.PostFont(Font("cmbx10", 300));  // the same number again: never used
  w.PostFont(Font("cmti10", 7));
  w.BeginPage();
  w.Font(300);  // fnt2
  w.PutChar('a');
  w.Font(7);
  w.Font(99);  // unknown: cmti10 stays
  w.PutChar('a');
  w.EndPage();
  Render(w);
  const auto bitmaps = dc.Of(DcCall::DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 2u);
  PkFont cmr(ReadBytes(kPkDir + "/dpi300/cmr10.pk")), cmti(ReadBytes(kPkDir + "/dpi300/cmti10.pk"));
  EXPECT_EQ(bitmaps[0].width, cmr.Glyph('a')->bitmap.width);
  EXPECT_EQ(bitmaps[0].x, -cmr.Glyph('a')->hoff);
  EXPECT_EQ(bitmaps[0].y, -cmr.Glyph('a')->voff);
  EXPECT_EQ(bitmaps[1].x, -cmti.Glyph('a')->hoff);
}

// TeX writes font numbers in 32 bits; each number selects its own definition, also beyond 16 bits where
// a cut number would find another font or none.
TEST_F(Crafted, FontNumbersBeyondSixteenBitsSelectTheirOwnFont) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, std::string>> fonts;  // number and name, in postamble order
    int32_t selected;
    std::string drawn;
  } cases[] = {
      {"65537 beside 1", {{1, "cmr10"}, {65537, "cmbx10"}}, 65537, "cmbx10"},
      {"1 beside 65537", {{65537, "cmbx10"}, {1, "cmr10"}}, 1, "cmr10"},
      {"65535 alone", {{65535, "cmbx10"}}, 65535, "cmbx10"},
      {"65536 beside 0", {{0, "cmr10"}, {65536, "cmbx10"}}, 65536, "cmbx10"},
      {"-1 beside 65535", {{65535, "cmr10"}, {-1, "cmbx10"}}, -1, "cmbx10"},
      {"2^31 - 1 beside 32767", {{32767, "cmr10"}, {2147483647, "cmti10"}}, 2147483647, "cmti10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DviWriter w;
    for (const auto& [number, name] : c.fonts) w.PostFont(Font(name, number));
    w.BeginPage();
    w.Font(c.selected);
    w.PutChar('a');
    w.EndPage();
    dc.Clear();
    const RecordingTrace t = Render(w);
    const auto bitmaps = dc.Of(DcCall::DrawBitmap);
    ASSERT_EQ(bitmaps.size(), 1u);
    PkFont want(ReadBytes(kPkDir + "/dpi300/" + c.drawn + ".pk"));
    EXPECT_EQ(bitmaps[0].bitmap->pixels, want.Glyph('a')->bitmap.pixels);
    EXPECT_EQ(bitmaps[0].x, -want.Glyph('a')->hoff);
    ASSERT_EQ(t.chars.size(), 1u);
    EXPECT_EQ(t.chars[0].fontn, c.selected);
  }
}

TEST_F(Crafted, ManyFontsEachDrawWithTheirOwnImage) {
  DviWriter w;
  for (int f = 0; f < 130; ++f) w.PostFont(Font(f % 2 ? "cmbx10" : "cmr10", f));
  w.BeginPage();
  for (int f = 0; f < 130; ++f) {
    w.Font(f);
    w.PutChar('g');
  }
  w.EndPage();
  Render(w);
  ASSERT_EQ(engine->fonts().size(), 130u);
  PkFont cmr(ReadBytes(kPkDir + "/dpi300/cmr10.pk")), cmbx(ReadBytes(kPkDir + "/dpi300/cmbx10.pk"));
  ASSERT_NE(cmr.Glyph('g')->bitmap.width, cmbx.Glyph('g')->bitmap.width);
  const auto bitmaps = dc.Of(DcCall::DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 130u);
  for (int f = 0; f < 130; ++f) {
    EXPECT_EQ(bitmaps[f].width, (f % 2 ? cmbx : cmr).Glyph('g')->bitmap.width) << f;
  }
}

// Each glyph is decoded once per font and resolution: every drawing of it, on every repaint, hands over
// the same bitmap.
TEST_F(Crafted, GlyphsAreDecodedOncePerFont) {
  DviWriter w;
  w.PostFont(Font("cmr10", 0));
  w.PostFont(Font("cmbx10", 1));
  w.BeginPage();
  w.Font(0);
  w.SetChar('a');
  w.SetChar('a');
  w.Font(1);
  w.SetChar('a');
  w.EndPage();
  Render(w);
  engine->Paint(dc);
  const auto bitmaps = dc.Of(DcCall::DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 6u);
  EXPECT_EQ(bitmaps[0].bitmap, bitmaps[1].bitmap);
  EXPECT_EQ(bitmaps[0].bitmap, bitmaps[3].bitmap);
  EXPECT_NE(bitmaps[0].bitmap, bitmaps[2].bitmap);
  EXPECT_EQ(bitmaps[2].bitmap, bitmaps[5].bitmap);
  EXPECT_TRUE(dc.Of(DcCall::SetPixel).empty());
}

TEST_F(Crafted, MissingGlyphsMoveBackOneUnitAndDrawNothing) {
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.SetChar(200);  // cmr10 has codes 0 to 127 only
  w.SetChar('x');
  w.EndPage();
  const RecordingTrace t = Render(w);
  ASSERT_EQ(t.chars.size(), 1u);
  EXPECT_EQ(t.chars[0].h, -1);
  EXPECT_EQ(dc.Of(DcCall::DrawBitmap).size(), 1u);
}

TEST_F(Crafted, PaperEdgesOnScreenOnlyAndTheCaptionAfterAWholePage) {
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.EndPage();
  Render(w);
  auto pens = dc.Of(DcCall::SelectPen);
  ASSERT_EQ(pens.size(), 2u);
  EXPECT_EQ(pens[0].color, (Rgb{255, 0, 0}));
  const auto lines = dc.Of(DcCall::LineTo);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].x, 2550);
  EXPECT_EQ(lines[0].y, 3300);
  EXPECT_EQ(lines[1].x, 2550);
  EXPECT_EQ(lines[1].y, 0);
  EXPECT_EQ(engine->Caption(), "Lumora:");
  engine->SetCurrentFileName("doc.dvi");
  dc.Clear();
  engine->SetPrintingActive(true);
  engine->Paint(dc);
  EXPECT_TRUE(dc.Of(DcCall::SelectPen).empty());
  EXPECT_TRUE(dc.Of(DcCall::LineTo).empty());
  EXPECT_EQ(engine->Caption(), "Lumora:doc.dvi");
  dc.Clear();
  engine->curpagen = -1;
  engine->Paint(dc);
  EXPECT_TRUE(dc.calls.empty());
}

TEST_F(Crafted, OffsetsOfOneInchMoveTheOrigin) {
  engine::ViewerSettings s = TestSettings(300, ttf.path());
  s.hoff = 1;
  s.voff = 1;
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.PutChar('x');
  w.EndPage();
  const RecordingTrace t = Render(w, s);
  ASSERT_EQ(t.chars.size(), 1u);
  EXPECT_EQ(t.chars[0].x, 300);
  EXPECT_EQ(t.chars[0].y, 300);
}

// Coordinates beyond 16 bits are clipped to the range's end; glyphs placed outside it are not drawn.
TEST_F(Crafted, HugeCoordinatesAreClipped) {
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.Right(2000000000);
  w.Down(-2000000000);
  w.PutChar('x');
  w.SetRule(2000000000, 2000000000);
  w.EndPage();
  const RecordingTrace t = Render(w);
  ASSERT_EQ(t.chars.size(), 1u);
  EXPECT_EQ(t.chars[0].x, 32767);
  EXPECT_EQ(t.chars[0].y, -32768);
  EXPECT_TRUE(dc.Of(DcCall::DrawBitmap).empty());
  EXPECT_EQ(dc.Of(DcCall::Rectangle).size(), 1u);
}

TEST_F(Crafted, PagesOfMoreThan64KiBAreReadWhole) {
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  for (int i = 0; i < 70000; ++i) w.PutChar('.');
  w.PutChar('x');
  w.EndPage();
  const RecordingTrace t = Render(w);
  EXPECT_EQ(t.chars.size(), 70001u);
  EXPECT_EQ(t.chars.back().code, 'x');
  EXPECT_EQ(engine->Caption(), "Lumora:");
}

TEST_F(Crafted, CommandsThatEndThePage) {
  for (uint8_t op : std::vector<uint8_t>{dvi::bop, dvi::pre, dvi::post, dvi::post_post, 250, 255}) {
    DviWriter w;
    w.PostFont(Font());
    w.BeginPage();
    w.Font(0);
    w.PutChar('a');
    w.Byte(op);
    w.PutChar('b');
    w.EndPage();
    engine.reset();
    const RecordingTrace t = Render(w);
    EXPECT_EQ(t.chars.size(), 1u) << int{op};
    EXPECT_TRUE(engine->Caption().empty()) << int{op};
  }
}

// A TrueType-drawn font sends its codes shifted out of the control range, with `fontlogfont` sized
// from the face's reference height; its advances are the TFM widths, 0 for codes the TFM lacks.
TEST_F(Crafted, TrueTypeDrawnFontCodesAndSize) {
  WriteText(ttf.File("cmr10.ttf"), "marker");
  dc.metrics = {16, 13, 3};  // ttheight = 10 ÷ 10 × 16 × 0.9 = 14
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  const std::vector<std::pair<int, int>> codes = {{0, 161},  {9, 170},   {10, 173},
                                                  {32, 195}, {127, 196}, {65, 65}};
  for (const auto& [code, sent] : codes) w.PutChar(static_cast<uint32_t>(code));
  w.SetChar(200);  // beyond the TFM's last code: drawn, no move
  w.SetChar('A');
  w.Marker(0xA4, 0x40);  // the hidden M of a TrueType font is not drawn either
  w.PutChar('x');
  w.EndPage();
  const RecordingTrace t = Render(w);
  const auto text = dc.Of(DcCall::TextOut);
  ASSERT_EQ(text.size(), codes.size() + 4);
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(text[i].text.at(0)), codes[i].second) << codes[i].first;
    EXPECT_EQ(text[i].font.facename, "cmr10");
    EXPECT_EQ(text[i].font.height, 43);  // 300 ÷ 96 × 14
    EXPECT_EQ(text[i].font.outprecision, 4);
  }
  EXPECT_EQ(static_cast<uint8_t>(text[codes.size()].text.at(0)), 200);
  ASSERT_EQ(t.chars.size(), codes.size() + 3);
  EXPECT_EQ(t.chars[codes.size() + 1].h, 0);  // 'A' after code 200
  // 'A' is 786434 / 2^20 of 10pt wide: trunc(786434 ÷ 16 × 10) DVI units; the marker then moves by M's width.
  const int32_t a = 491521;
  EXPECT_EQ(text[codes.size() + 2].x, engine->ToPixels(a));
  EXPECT_EQ(t.chars.back().h, a + 600748);  // cmr10's M, as TeX has it
}

// A crafted PK font under a `pkdir` of its own: the glyph's offsets place its top-left pixel.
TEST_F(Crafted, GlyphOffsetsPlaceTheTopLeftPixel) {
  RawGlyph g;
  g.code = 'a';
  g.w = 8;
  g.h = 1;
  g.raster = {0x80};  // one black pixel, at the raster's top-left
  g.dx = 3;
  struct Case {
    PkForm form;
    int64_t hoff, voff;
  };
  for (const Case& c :
       std::vector<Case>{{PkForm::Short, 2, 10}, {PkForm::ExtendedShort, -7, 10}, {PkForm::Long, 2, -3}}) {
    g.hoff = c.hoff;
    g.voff = c.voff;
    TempDir pk("engine_test");
    std::filesystem::create_directories(pk.File("dpi300"));
    ASSERT_TRUE(dvi::testing::WriteFile(pk.File("dpi300/fake10.pk"), PkFile({PkPacket(g, c.form)}, 77)));
    engine::ViewerSettings s = TestSettings(300, ttf.path());
    s.pkdir = pk.File("dpi$d");
    FontSpec f;
    f.name = "fake10";
    f.checksum = 77;
    DviWriter w;
    w.PostFont(f);
    w.BeginPage();
    w.Font(0);
    w.Right(1578762);  // 100 pixels at 300 dpi
    w.Down(3157524);   // 200 pixels
    w.SetChar('a');
    w.PutChar('a');
    w.EndPage();
    dc.Clear();
    const RecordingTrace t = Render(w, s);
    const int x = static_cast<int>(100 - c.hoff), y = static_cast<int>(200 - c.voff);
    EXPECT_EQ(dc.black, (std::set<std::pair<int, int>>{{x, y}, {x + 3, y}})) << c.hoff << " " << c.voff;
    ASSERT_EQ(t.chars.size(), 2u);
    EXPECT_EQ(t.chars[0].x, 100);
    EXPECT_EQ(t.chars[0].y, 200);
    // 3 pixels of escapement: trunc(3 × 4736286720 ÷ 1000 ÷ 300) DVI units.
    EXPECT_EQ(t.chars[1].h - t.chars[0].h, 47362);
  }
}

// set1 M opens a marker at any special; specials of other lengths are skipped until the two-byte one,
// and moves in between do not move h.
TEST_F(Crafted, OtherSpecialsInsideAMarkerAreSkipped) {
  const int32_t m = Advance('M');
  DviWriter w;
  w.PostFont(Font());
  w.BeginPage();
  w.Font(0);
  w.Raw({dvi::set1, 'M', dvi::xxx1, 3, 'a', 'b', 'c', dvi::right1, 50, dvi::xxx1, 2, 0xA4, 0x40});
  w.SetChar('x');
  w.EndPage();
  const RecordingTrace t = Render(w);
  ASSERT_EQ(dc.Of(DcCall::TextOut).size(), 1u);
  ASSERT_EQ(t.chars.size(), 1u);
  EXPECT_EQ(t.chars[0].h, m);
}

// What the pages set and their fonts lack is gathered per font, each code once, in font name order,
// and a new load starts afresh.
TEST_F(Crafted, CharactersAFontLacksAreSaidOncePerFont) {
  DviWriter w;
  w.PostFont(Font("cmr10", 0));
  w.PostFont(Font("cmbx10", 1));
  w.BeginPage();
  w.Font(0);
  for (uint32_t code : {65u, 201u, 200u, 201u, 66u}) w.SetChar(code);
  w.PutChar(202);
  w.Font(1);
  w.SetChar(250);
  w.SetChar(65);
  w.EndPage();
  w.BeginPage();
  w.Font(0);
  w.SetChar(200);
  w.EndPage();
  Render(w);
  EXPECT_EQ(engine->UndrawnCharacters(), (std::vector<std::string>{
                                             "Font cmbx10 has no character 250; not drawn",
                                             "Font cmr10 has no characters 200, 201, 202; not drawn",
                                         }));
  DviWriter whole;
  whole.PostFont(Font());
  whole.BeginPage();
  whole.Font(0);
  whole.SetChar(65);
  whole.EndPage();
  ASSERT_EQ(engine->LoadDvi(Write(whole, "whole.dvi")), 1) << engine->errorst;
  EXPECT_TRUE(engine->UndrawnCharacters().empty());
  PaintAll(*engine, dc);
  EXPECT_TRUE(engine->UndrawnCharacters().empty());
}

}  // namespace
}  // namespace engine::test
