// The PK decoder against gftype's pictures of the same METAFONT run.
#include <gtest/gtest.h>

#include "peers.h"
#include "support.h"
#include "viewer/engine/pk_font.h"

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
  if (GetParam().has_plain_bitmaps) {
    EXPECT_GT(dyn14, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, PkAgainstGftype,
                         ::testing::Values(FontCase{"cmr10", 300, true}, FontCase{"cmr10", 600}, FontCase{"cmbx10", 300},
                                           FontCase{"cmti10", 600}, FontCase{"cmex10", 720},
                                           FontCase{"cmr5", 300, true}),
                         [](const auto& p) { return std::string(p.param.font) + std::to_string(p.param.dpi); });

}  // namespace
}  // namespace engine::test
