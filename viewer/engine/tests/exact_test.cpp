// Exact positions: every character and rule at the pixel dvitype gives it, on TeX-made pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "big5/marker.h"
#include "support.h"
#include "viewer/engine/drift.h"
#include "viewer/engine/testing/listings.h"

namespace engine::test {
namespace {

const std::string kLatex = std::string(BIG5_FIXTURE_DIR) + "/engine_latex";

// What the engine drew, in drawing order: characters (a Chinese character as the code of its hidden M)
// and rules, at device pixels.
struct Drawn {
  bool rule = false;
  int code = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

std::vector<Drawn> Draw(Engine& e) {
  struct Collect : PaintTrace {
    std::vector<Drawn> items;
    void Page(int) override {}
    void Char(int32_t, int code, int x, int y, int32_t, int32_t) override {
      items.push_back({false, code, x, y});
    }
    void Text(std::string_view, int x, int y, int32_t, int32_t) override {
      items.push_back({false, big5::kMarkerLetter, x, y});
    }
    void Rule(int x, int y, int w, int h, int32_t, int32_t) override {
      items.push_back({true, 0, x, y, w, h});
    }
  } collect;
  testing::NullDc dc;
  testing::PaintAll(e, dc, collect);
  return collect.items;
}

struct Case {
  const char* dvi;
  double dpi;
  double offset;  // hoff and voff, inches
  // Fonts through kpathsea as on a 96-dpi screen, none under pkdir: at 48 dpi, those METAFONT cannot
  // make there are drawn from 96 dpi, reduced.
  bool kpathsea = false;
};

const Case kCases[] = {
    {"/table.dvi", 300, 0},           {"/table.dvi", 600, 0},      {"/table.dvi", 360, 1},
    {"/table.dvi", 720, 0.5},         {"/story.dvi", 300, 1},      {"/chinese.dvi", 600, 0},
    {"/subscripts.dvi", 48, 0, true}, {"/story.dvi", 48, 1, true},
};

std::string Path(const Case& c) { return (std::string(c.dvi) == "/table.dvi" ? kLatex : kFixtures) + c.dvi; }

TEST(ExactPositions, EveryCharacterAndRuleStandsAtDvitypesPixel) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.dvi) + " at " + std::to_string(c.dpi) + " dpi, offset " +
                 std::to_string(c.offset));
    engine::ViewerSettings settings = TestSettings(c.dpi, "");
    settings.hoff = settings.voff = c.offset;
    const TempDir nopk("engine_nopk");
    if (c.kpathsea) {
      settings.screendpi = "96";
      settings.pkdir = nopk.path() + "/dpi$d";
    }
    Engine e(settings);
    e.dpi = c.dpi;
    e.SetExactPositions(true);
    if (c.kpathsea) e.SetFontFinder(&TestFinder());
    ASSERT_EQ(e.LoadDvi(Path(c)), 1) << e.errorst;
    const std::vector<Drawn> drawn = Draw(e);

    bool ok = false;
    const testing::DvitypeListing listing = testing::RunDvitype(
        Path(c), c.dpi, [](const testing::DvitypeItem& i) { return i.width; }, &ok);
    ASSERT_TRUE(ok);
    // The engine draws no rule that is empty either way.
    std::vector<testing::DvitypeItem> items;
    for (const auto& page : listing.pages) {
      for (const auto& i : page.items) {
        if (i.kind == testing::DvitypeItem::kChar ||
            (i.kind == testing::DvitypeItem::kRule && i.width > 0 && i.height > 0))
          items.push_back(i);
      }
    }
    ASSERT_EQ(drawn.size(), items.size());
    ASSERT_GT(items.size(), 40u);
    const Drift drift(e.values().num, e.values().den, e.values().mag, c.dpi);
    const int origin = drift.PixelRound(static_cast<int64_t>(std::trunc(c.offset * 72.27 * 65536)));
    int wrong = 0;
    for (size_t k = 0; k < items.size() && wrong < 10; ++k) {
      const testing::DvitypeItem& d = items[k];
      const Drawn& t = drawn[k];
      const bool rule = d.kind == testing::DvitypeItem::kRule;
      bool same = t.rule == rule && t.x == origin + d.hh && t.y == origin + d.vv;
      if (rule) same = same && t.w == drift.RulePixels(d.width) && t.h == drift.RulePixels(d.height);
      if (!rule) same = same && t.code == d.code;
      if (!same) {
        ++wrong;
        ADD_FAILURE() << "item " << k << (rule ? " rule" : " char ") << d.code << " of " << d.font
                      << ": engine (" << t.x << ", " << t.y << ") " << t.w << "x" << t.h << ", dvitype ("
                      << origin + d.hh << ", " << origin + d.vv << ")";
      }
    }
  }
}

// The table's frame is closed: each vertical rule reaches from the top rule to the bottom one and the
// last stands at the right end of the horizontal rules, to a pixel or two, at every resolution.
TEST(ExactPositions, TheTablesFrameMeets) {
  for (const double dpi : {300.0, 600.0}) {
    SCOPED_TRACE(dpi);
    Engine e(TestSettings(dpi, ""));
    e.dpi = dpi;
    e.SetExactPositions(true);
    ASSERT_EQ(e.LoadDvi(kLatex + "/table.dvi"), 1) << e.errorst;
    std::vector<Drawn> hrules, vrules;
    for (const Drawn& d : Draw(e)) {
      if (!d.rule) continue;
      (d.w > d.h ? hrules : vrules).push_back(d);
    }
    // The table's three horizontal rules come first; its vertical rules are the narrow tall ones.
    ASSERT_GE(hrules.size(), 3u);
    const Drawn top = hrules[0], bottom = hrules[2];
    ASSERT_EQ(top.x, bottom.x);
    ASSERT_EQ(top.w, bottom.w);
    int right = 0;
    int left = 1 << 30;
    for (const Drawn& v : vrules) {
      if (v.y > bottom.y || v.y - v.h < top.y - top.h - 1) continue;  // outside the frame
      right = std::max(right, v.x + v.w);
      left = std::min(left, v.x);
    }
    EXPECT_LE(std::abs(left - top.x), kMaxDrift);
    EXPECT_LE(std::abs(right - (top.x + top.w)), kMaxDrift);
  }
}

}  // namespace
}  // namespace engine::test
