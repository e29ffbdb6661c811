// The PK decoder against gftype's pictures of the same METAFONT run.
#include "viewer/engine/pk_font.h"

#include <gtest/gtest.h>

#include "peers.h"
#include "pk_builder.h"
#include "support.h"

namespace engine::test {
namespace {

std::set<std::pair<int, int>> GlyphPixels(const PkGlyph& g) {
  std::set<std::pair<int, int>> out;
  for (int r = 0; r < g.bitmap.height; ++r) {
    for (int c = 0; c < g.bitmap.width; ++c) {
      if (g.bitmap.pixels[static_cast<size_t>(r) * g.bitmap.width + c]) out.insert({c - g.hoff, g.voff - r});
    }
  }
  return out;
}

struct FontCase {
  const char* font;
  int dpi;
  bool has_plain_bitmaps = false;  // gftopk chose dyn_f 14 for some small glyphs
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.font << " at " << c.dpi << " dpi"; }

class PkAgainstGftype : public ::testing::TestWithParam<FontCase> {};

TEST_P(PkAgainstGftype, EveryGlyphHasGftypesPixels) {
  const std::string base = kPkDir + "/dpi" + std::to_string(GetParam().dpi) + "/" + GetParam().font;
  PkFont font(ReadBytes(base + ".pk"));
  const auto images = peers::GftypeImages(base + ".gf");
  ASSERT_GT(images.size(), 100u);
  const auto dx = peers::PktypeDx(base + ".pk");
  int dyn14 = 0, runs = 0;
  for (const auto& [code, pixels] : images) {
    const PkGlyph* g = font.Glyph(code);
    ASSERT_NE(g, nullptr) << code;
    EXPECT_EQ(GlyphPixels(*g), pixels) << "code " << code;
    EXPECT_EQ(int64_t{g->dx} * 65536, dx.at(code)) << code;
    (g->dyn_f == 14 ? dyn14 : runs)++;
  }
  EXPECT_GT(runs, 0);
  // pktype prints the plain bitmaps as pictures: the same rows, pixel for pixel.
  const auto pictures = peers::PktypeBitmaps(base + ".pk");
  EXPECT_EQ(static_cast<int>(pictures.size()), dyn14);
  for (const auto& [code, b] : pictures) {
    const PkGlyph* g = font.Glyph(code);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->dyn_f, 14);
    EXPECT_EQ(g->bitmap.width, b.width) << code;
    EXPECT_EQ(g->bitmap.height, b.height) << code;
    EXPECT_EQ(g->bitmap.pixels, b.pixels) << code;
  }
  if (GetParam().has_plain_bitmaps) {
    EXPECT_GT(dyn14, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, PkAgainstGftype,
                         ::testing::Values(FontCase{"cmr10", 300, true}, FontCase{"cmr10", 600},
                                           FontCase{"cmbx10", 300}, FontCase{"cmti10", 600},
                                           FontCase{"cmex10", 720}, FontCase{"cmr5", 300, true}),
                         [](const auto& p) {
                           return std::string(p.param.font) + std::to_string(p.param.dpi);
                         });

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

std::vector<uint8_t> RealCmr10() { return ReadBytes(kPkDir + "/dpi300/cmr10.pk"); }

RawGlyph RealGlyph(int code) {
  for (RawGlyph& g : ShortGlyphs(RealCmr10())) {
    if (g.code == code) return g;
  }
  ADD_FAILURE() << "no glyph " << code;
  return {};
}

// The same raster in each of the three preamble forms decodes to the same glyph as the real file has.
TEST(PkForms, AllThreePreamblesGiveTheRealFilesGlyph) {
  PkFont real(RealCmr10());
  for (int code : {'A', 'g', '.', '\''}) {
    const RawGlyph raw = RealGlyph(code);
    const PkGlyph* want = real.Glyph(code);
    ASSERT_NE(want, nullptr);
    for (PkForm form : {PkForm::Short, PkForm::ExtendedShort, PkForm::Long}) {
      PkFont font(PkFile({PkPacket(raw, form)}));
      const PkGlyph* got = font.Glyph(code);
      ASSERT_NE(got, nullptr) << code;
      EXPECT_EQ(got->bitmap.pixels, want->bitmap.pixels) << code << " form " << static_cast<int>(form);
      EXPECT_EQ(got->bitmap.width, want->bitmap.width);
      EXPECT_EQ(got->dx, want->dx);
      EXPECT_EQ(got->hoff, want->hoff);
      EXPECT_EQ(got->voff, want->voff);
    }
  }
}

TEST(PkForms, NegativeOffsetsOfTheExtendedFormAreSigned) {
  RawGlyph g = RealGlyph('A');
  g.hoff = -300;
  g.voff = -2;
  PkFont font(PkFile({PkPacket(g, PkForm::ExtendedShort)}));
  ASSERT_NE(font.Glyph('A'), nullptr);
  EXPECT_EQ(font.Glyph('A')->hoff, -300);
  EXPECT_EQ(font.Glyph('A')->voff, -2);
}

TEST(PkIndex, FirstPacketOfACodeWinsAndTheLongFormComparesTheLowByte) {
  RawGlyph a = RealGlyph('A'), b = RealGlyph('B');
  b.code = 'A';
  RawGlyph c = RealGlyph('C');
  c.code = 0x100 + 'C';
  PkFont font(PkFile({PkPacket(a, PkForm::Short), PkPacket(b, PkForm::Short), PkPacket(c, PkForm::Long)}));
  PkFont real(RealCmr10());
  ASSERT_NE(font.Glyph('A'), nullptr);
  EXPECT_EQ(font.Glyph('A')->bitmap.pixels, real.Glyph('A')->bitmap.pixels);
  ASSERT_NE(font.Glyph('C'), nullptr);
  EXPECT_EQ(font.Glyph('C')->bitmap.pixels, real.Glyph('C')->bitmap.pixels);
}

TEST(PkIndex, GlyphsAfterPostOrAnUnknownCommandAreAbsent) {
  const RawGlyph a = RealGlyph('A');
  const RawGlyph b = RealGlyph('B');
  std::vector<uint8_t> file = PkFile({PkPacket(a, PkForm::Short)});  // ends with post
  const auto pb = PkPacket(b, PkForm::Short);
  file.insert(file.end(), pb.begin(), pb.end());
  PkFont after_post(file);
  EXPECT_NE(after_post.Glyph('A'), nullptr);
  EXPECT_EQ(after_post.Glyph('B'), nullptr);

  std::vector<uint8_t> bad = PkFile({PkPacket(a, PkForm::Short)}, 0, false);
  bad.push_back(250);
  bad.insert(bad.end(), pb.begin(), pb.end());
  PkFont after_bad(bad);
  EXPECT_EQ(after_bad.Glyph('B'), nullptr);
  // No post at all: what is there is found, the rest is absent.
  PkFont unended(PkFile({PkPacket(a, PkForm::Short)}, 0, false));
  EXPECT_NE(unended.Glyph('A'), nullptr);
  EXPECT_EQ(unended.Glyph('Z'), nullptr);
}

// A run-length glyph far wider than a screen line: whole-row runs, runs across rows and repeat counts.
TEST(PkRunLength, GlyphsWiderThanAThousandPixelsDecodeWhole) {
  const int64_t w = 1500;
  RawGlyph g;
  g.code = 'W';
  g.dyn_f = 8;
  g.turn_on = true;
  g.w = w;
  g.h = 5;
  // Row 0 black; row 1: 700 white, 800 black, repeated once (rows 1 and 2); rows 3-4: 10 white then black
  // up to the end of row 4 (a run across a row end).
  g.raster = RunLengthRaster(8, {w, 700, 800, 10, 2 * w - 10}, {{1, 1}});
  for (PkForm form : {PkForm::ExtendedShort, PkForm::Long}) {
    PkFont font(PkFile({PkPacket(g, form)}));
    const PkGlyph* d = font.Glyph('W');
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->bitmap.width, w);
    ASSERT_EQ(d->bitmap.height, 5);
    auto px = [&](int64_t r, int64_t c) { return d->bitmap.pixels[static_cast<size_t>(r * w + c)]; };
    int64_t black = 0;
    for (uint8_t p : d->bitmap.pixels) black += p;
    EXPECT_EQ(black, w + 2 * 800 + (w - 10) + w);
    EXPECT_EQ(px(0, 1499), 1);
    EXPECT_EQ(px(1, 699), 0);
    EXPECT_EQ(px(2, 700), 1);
    EXPECT_EQ(px(3, 9), 0);
    EXPECT_EQ(px(3, 10), 1);
    EXPECT_EQ(px(4, 0), 1);
  }
}

TEST(PkRunLength, RepeatCountsOfNybbleFourteen) {
  // 4 × 4: row 0 "##.." repeated twice more (rows 0-2), row 3 "...#".
  RawGlyph g;
  g.code = 'r';
  g.dyn_f = 3;
  g.turn_on = true;
  g.w = 4;
  g.h = 4;
  g.raster = RunLengthRaster(3, {2, 2 + 3, 1}, {{0, 2}});
  PkFont font(PkFile({PkPacket(g, PkForm::Short)}));
  const PkGlyph* d = font.Glyph('r');
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->bitmap.pixels, (std::vector<uint8_t>{1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}));
}

TEST(PkBitmap, PlainBitmapRowsFollowWithoutPadding) {
  // dyn_f 14, width 12: the second row starts 12 bits into the raster, at bit 3 of the second byte.
  RawGlyph g;
  g.code = 'b';
  g.w = 12;
  g.h = 2;
  g.raster = {0x80, 0x18, 0x01};  // row 0: pixel 0 and pixel 11; row 1: pixel 0 (bit 3 of byte 1), pixel 11
  PkFont font(PkFile({PkPacket(g, PkForm::Short)}));
  const PkGlyph* d = font.Glyph('b');
  ASSERT_NE(d, nullptr);
  std::vector<uint8_t> want(24, 0);
  want[0] = want[11] = want[12] = want[23] = 1;
  EXPECT_EQ(d->bitmap.pixels, want);
}

// Damaged files: nothing is read outside the file or the packet, nothing loops, and sizes that no real
// glyph has are drawn as nothing.
TEST(PkDamage, BadLengthsAndSizesAreHarmless) {
  const RawGlyph a = RealGlyph('A');
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  {
    auto p = PkPacket(a, PkForm::Short);
    p[1] = 255;  // packet length past the end of the file
    cases.push_back({"short length past end", PkFile({p}, 0, false)});
  }
  {
    auto p = PkPacket(a, PkForm::Short);
    p[1] = 2;  // shorter than its own preamble
    cases.push_back({"short length below preamble", PkFile({p, PkPacket(RealGlyph('B'), PkForm::Short)})});
  }
  {
    auto p = PkPacket(a, PkForm::Long);
    p[1] = 0x80;  // negative long length
    cases.push_back({"negative long length", PkFile({p})});
  }
  {
    RawGlyph huge = a;
    huge.w = 100000;
    huge.h = 100000;
    cases.push_back({"huge raster", PkFile({PkPacket(huge, PkForm::Long)})});
  }
  {
    RawGlyph neg = a;
    neg.w = -5;
    cases.push_back({"negative width", PkFile({PkPacket(neg, PkForm::Long)})});
  }
  {
    RawGlyph zeros = a;
    zeros.raster.assign(40, 0);  // an endless large number
    cases.push_back({"zero nybbles", PkFile({PkPacket(zeros, PkForm::Short)})});
  }
  {
    RawGlyph repeats = a;
    repeats.raster.assign(40, 0xEE);  // repeat counts of repeat counts
    cases.push_back({"nested repeats", PkFile({PkPacket(repeats, PkForm::Short)})});
  }
  {
    std::vector<uint8_t> f = PkFile({PkPacket(a, PkForm::Short)});
    f.resize(f.size() - 20);  // cut inside the raster
    cases.push_back({"truncated", f});
  }
  cases.push_back({"only a flag byte", {0x58}});
  cases.push_back({"special past end", {240, 200}});
  for (Case& c : cases) {
    PkFont font(c.file);
    for (int code = 0; code < 256; ++code) {
      const PkGlyph* g = font.Glyph(code);
      if (g) {
        EXPECT_EQ(g->bitmap.pixels.size(), static_cast<size_t>(g->bitmap.width) * g->bitmap.height) << c.what;
      }
    }
  }
  PkFont huge(cases[3].file);
  ASSERT_NE(huge.Glyph('A'), nullptr);
  EXPECT_TRUE(huge.Glyph('A')->bitmap.pixels.empty());
  EXPECT_EQ(huge.Glyph('A')->dx, a.dx);
}

TEST(PkChecksum, ReadAfterTheCommentOnlyWithThePkIdentification) {
  EXPECT_EQ(PkChecksum(PkFile({}, 0x12345678)), 0x12345678u);
  std::vector<uint8_t> not_pk = PkFile({}, 0x12345678);
  not_pk[1] = 88;
  EXPECT_EQ(PkChecksum(not_pk), 0u);
  EXPECT_EQ(PkChecksum({247, 89, 200}), 0u);  // comment past the end
}

}  // namespace
}  // namespace engine::test
