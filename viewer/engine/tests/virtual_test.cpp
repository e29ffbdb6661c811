// Virtual fonts written byte by byte and found through kpathsea: a packet's characters, moves and rules
// at the places the VF's scaling gives them, the character's width from its packet, and nesting that
// never ends refused (or the font left out, on request).
#include <gtest/gtest.h>

#include <cmath>

#include "dvi/testing/dvi_writer.h"
#include "support.h"
#include "viewer/engine/drift.h"
#include "viewer/engine/engine.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/pk_font.h"

namespace engine::test {
namespace {

using dvi::testing::DviWriter;
using dvi::testing::FontSpec;
using testing::DcCall;
using testing::RecordingDc;

void Put(std::vector<uint8_t>& b, int64_t v, int n) {
  for (int i = n - 1; i >= 0; --i)
    b.push_back(static_cast<uint8_t>((static_cast<uint64_t>(v) >> (8 * i)) & 255));
}

struct Local {
  std::string name;
  int32_t scale = 1 << 20;  // 1.0
};

// A VF file of 10 pt design size: its local fonts (numbered from 0, checksum 0, 10 pt), then
// short packets (code, width as a fix_word, DVI bytes).
std::vector<uint8_t> Vf(const std::vector<Local>& fonts,
                        const std::vector<std::tuple<int, int32_t, std::vector<uint8_t>>>& packets) {
  std::vector<uint8_t> b = {247, 202, 0};
  Put(b, 0, 4);
  Put(b, 10 << 20, 4);
  for (size_t k = 0; k < fonts.size(); ++k) {
    b.push_back(243);
    b.push_back(static_cast<uint8_t>(k));
    Put(b, 0, 4);
    Put(b, fonts[k].scale, 4);
    Put(b, 10 << 20, 4);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(fonts[k].name.size()));
    b.insert(b.end(), fonts[k].name.begin(), fonts[k].name.end());
  }
  for (const auto& [code, width, dvi] : packets) {
    b.push_back(static_cast<uint8_t>(dvi.size()));
    b.push_back(static_cast<uint8_t>(code));
    Put(b, width, 3);
    b.insert(b.end(), dvi.begin(), dvi.end());
  }
  for (int i = 0; i < 4; ++i) b.push_back(248);
  return b;
}

// kpathsea finds VF files in "." (KPSE_DOT), which the tests' finder points at its own folder.
std::string WriteVf(const std::string& name, const std::vector<uint8_t>& bytes) {
  TestFinder();
  const std::string path = TexmfVar() + "/" + name + ".vf";
  EXPECT_TRUE(dvi::testing::WriteFile(path, bytes));
  return path;
}

class VirtualFonts : public ::testing::Test {
 protected:
  std::string Doc(const std::string& font, const std::vector<uint32_t>& codes) {
    DviWriter w;
    FontSpec f;
    f.name = font;
    w.PostFont(f);
    w.BeginPage();
    w.Font(0);
    for (uint32_t c : codes) w.SetChar(c);
    w.EndPage();
    const std::string path = dir.File(font + ".dvi");
    EXPECT_TRUE(dvi::testing::WriteFile(path, w.Bytes()));
    return path;
  }
  std::unique_ptr<Engine> Make() {
    auto e = std::make_unique<Engine>(TestSettings(300, ttf.path()));
    e->SetMetricsContext(&dc);
    e->SetFontFinder(&TestFinder());
    return e;
  }
  TempDir dir{"engine_vf"}, ttf{"engine_vf"};
  RecordingDc dc;
};

TEST_F(VirtualFonts, APacketDrawsItsLocalFontsCharactersAndRulesWhereTheScalingPutsThem) {
  // 'A': right 0.1 em, cmr10's A, then a put rule of 0.05 x 0.2 em; 0.5 em wide. 'C': cmr10's A at
  // 1.2 times the size (its second local font), one em down.
  const int32_t tenth = 104858, em = 1 << 20;
  std::vector<uint8_t> a = {145};  // right3
  Put(a, tenth, 3);
  a.push_back('A');
  a.push_back(137);  // put_rule
  Put(a, em / 20, 4);
  Put(a, em / 5, 4);
  std::vector<uint8_t> c = {172};  // fnt_num_1
  c.push_back(159);                // down3
  Put(c, em, 3);
  c.push_back('A');
  WriteVf("vfpacket", Vf({{"cmr10"}, {"cmr10", 1258291}}, {{'A', em / 2, a}, {'C', em / 4, c}}));
  auto e = Make();
  ASSERT_EQ(e->LoadDvi(Doc("vfpacket", {'A', 'C', 'B', 'A'})), 1) << e->errorst;
  const testing::RecordingTrace trace = PaintAll(*e, dc);
  // The characters as the DVI sets them, moving by their packets' widths.
  ASSERT_EQ(trace.chars.size(), 3u);  // 'B' is not in the font
  EXPECT_EQ(trace.chars[0].code, 'A');
  EXPECT_EQ(trace.chars[1].h, trace.chars[0].h + Drift::ScaledWidth(em / 2, 655360));
  // The missing B moves by −1, as the design moves a character missing from its PK file.
  EXPECT_EQ(trace.chars[2].h, trace.chars[1].h + Drift::ScaledWidth(em / 4, 655360) - 1);
  EXPECT_EQ(e->UndrawnCharacters(), std::vector<std::string>{"Font vfpacket has no character 66; not drawn"});

  PkFont pk(ReadBytes(kPkDir + "/dpi300/cmr10.pk"));
  const PkGlyph* glyph = pk.Glyph('A');
  ASSERT_NE(glyph, nullptr);
  const double conv = 300 / 72.27 / 65536;
  const int x0 = trace.chars[0].x, y0 = trace.chars[0].y, x1 = trace.chars[1].x;
  const auto bitmaps = dc.Of(DcCall::DrawBitmap);
  ASSERT_EQ(bitmaps.size(), 3u);
  EXPECT_EQ(bitmaps[0].x, x0 + std::lround(Drift::ScaledWidth(tenth, 655360) * conv) - glyph->hoff);
  EXPECT_EQ(bitmaps[0].y, y0 - glyph->voff);
  EXPECT_EQ(bitmaps[0].width, glyph->bitmap.width);
  // The larger A comes from cmr10 at 12 pt (the PK file of 360 dpi), one em (10 pt) down.
  PkFont pk360(ReadBytes(kPkDir + "/dpi360/cmr10.pk"));
  const PkGlyph* big = pk360.Glyph('A');
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(bitmaps[1].height, big->bitmap.height);
  EXPECT_EQ(bitmaps[1].x, x1 - big->hoff);
  EXPECT_EQ(bitmaps[1].y, y0 + std::lround(Drift::ScaledWidth(em, 655360) * conv) - big->voff);
  // The rule after the A, from the baseline up: 0.05 em high, 0.2 em wide.
  const auto rules = dc.Of(DcCall::Rectangle);
  ASSERT_GE(rules.size(), 2u);
  const DcCall& r = rules[0];
  EXPECT_EQ(r.x, x0 + std::lround((Drift::ScaledWidth(tenth, 655360) + glyph->tfm * 10.0 / 16) * conv));
  EXPECT_EQ(r.y, y0);
  EXPECT_NEAR(r.x2 - r.x, 0.2 * 655360 * conv, 1);
  EXPECT_NEAR(r.y - r.y2, 0.05 * 655360 * conv, 1);
}

TEST_F(VirtualFonts, NestingWithoutEndIsRefusedOrLeftOut) {
  WriteVf("vfself", Vf({{"vfself"}}, {{'A', 1 << 19, {0, 'A'}}}));
  const std::string doc = Doc("vfself", {'A'});
  auto e = Make();
  EXPECT_EQ(e->LoadDvi(doc), 0);
  EXPECT_NE(e->errorst.find("nests deeper than 8"), std::string::npos) << e->errorst;
  auto skip = Make();
  skip->SetSkipMissingFonts(true);
  ASSERT_EQ(skip->LoadDvi(doc), 1) << skip->errorst;
  ASSERT_EQ(skip->notices().size(), 1u);
  EXPECT_TRUE(skip->notices()[0].starts_with("Font vfself cannot be had")) << skip->notices()[0];
}

}  // namespace
}  // namespace engine::test
