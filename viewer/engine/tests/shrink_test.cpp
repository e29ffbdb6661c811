// Fonts that cannot be had at the resolution asked: a PK file at a multiple of it, its glyphs reduced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support.h"
#include "viewer/engine/drift.h"
#include "viewer/engine/font_search.h"
#include "viewer/engine/pk_font.h"
#include "viewer/engine/testing/listings.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// A glyph from rows of '#' and '.'.
PkGlyph Glyph(std::vector<std::string> rows, int hoff, int voff, int dx = 0, int32_t tfm = 0) {
  PkGlyph g;
  g.hoff = hoff;
  g.voff = voff;
  g.dx = dx;
  g.tfm = tfm;
  g.bitmap.height = static_cast<int>(rows.size());
  g.bitmap.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (const std::string& r : rows) {
    for (char c : r) g.bitmap.pixels.push_back(c == '#');
  }
  return g;
}

std::vector<std::string> Rows(const GlyphBitmap& b) {
  std::vector<std::string> rows;
  for (int r = 0; r < b.height; ++r) {
    std::string row;
    for (int c = 0; c < b.width; ++c) row += b.pixels[static_cast<size_t>(r) * b.width + c] ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

struct ShrinkCase {
  const char* name;
  std::vector<std::string> big;
  int hoff, voff, dx;
  int32_t tfm;
  double design_pixels;
  int shrink;
  std::vector<std::string> small;
  int small_hoff, small_voff, small_dx;
};

// The reference point is the left edge of column hoff and the bottom edge of row voff; the blocks are
// laid from it, so each block is a pixel of the smaller resolution.
TEST(ShrinkGlyph, BlocksFromTheReferencePointBlackAtAQuarter) {
  const int32_t half = 1 << 19;  // half the design size
  const ShrinkCase cases[] = {
      {"aligned, any black pixel of 2x2",
       {"#...", "##..", "..#.", "...#"},
       0,
       3,
       8,
       half,
       16,
       2,
       {"#.", ".#"},
       0,
       1,
       4},
      {"padded left by one column", {".#.", "###", ".#."}, 1, 1, 3, half, 6, 2, {"##", ".#"}, 1, 0, 2},
      {"3x3: three pixels black, two white",
       {"###...", "......", "......", ".....#", ".....#", "......"},
       0,
       5,
       6,
       half,
       20,
       3,
       {"#.", ".."},
       0,
       1,
       3},
      {"the raster right of the reference", {"##"}, -3, 0, 4, half, 8, 2, {"##"}, -1, 0, 2},
      {"the raster below the baseline", {"#"}, 0, -2, 0, 0, 8, 2, {"#"}, 0, -1, 0},
      {"a dot keeps its pixel", {"#"}, 0, 0, 2, half, 4, 3, {"#"}, 0, 0, 1},
      {"no design size: the file's dx halved, rounded", {"#"}, 0, 0, 7, half, 0, 2, {"#"}, 0, 0, 4},
      {"no pixels", {}, 2, 5, 6, half, 12, 2, {}, 1, 2, 3},
  };
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PkGlyph small = ShrinkGlyph(Glyph(c.big, c.hoff, c.voff, c.dx, c.tfm), c.shrink, c.design_pixels);
    EXPECT_EQ(Rows(small.bitmap), c.small);
    EXPECT_EQ(small.hoff, c.small_hoff);
    EXPECT_EQ(small.voff, c.small_voff);
    EXPECT_EQ(small.dx, c.small_dx);
    EXPECT_EQ(small.tfm, c.tfm);
  }
}

class CountingPrompt : public PkPrompt {
 public:
  bool AskReplacement(const std::string&, const std::string& prompt, std::string& path) override {
    asked.push_back(prompt + " " + path);
    return false;
  }
  std::vector<std::string> asked;
};

// One character drawn: its reference point and its ink, in device pixels.
struct DrawnChar {
  int32_t fontn = 0;
  int code = 0;
  int x = 0, y = 0;
  std::vector<std::pair<int, int>> ink;
};

class CharCollector : public testing::NullDc, public PaintTrace {
 public:
  void DrawBitmap(int x, int y, const GlyphBitmap& g) override {
    ink_.clear();
    for (int r = 0; r < g.height; ++r) {
      for (int c = 0; c < g.width; ++c) {
        if (g.pixels[static_cast<size_t>(r) * g.width + c]) ink_.push_back({x + c, y + r});
      }
    }
  }
  void Page(int) override {}
  void Text(std::string_view, int, int, int32_t, int32_t) override {}
  void Rule(int, int, int, int, int32_t, int32_t) override {}
  void Char(int32_t fontn, int code, int x, int y, int32_t, int32_t) override {
    chars.push_back({fontn, code, x, y, std::move(ink_)});
    ink_.clear();
  }
  std::vector<DrawnChar> chars;

 private:
  std::vector<std::pair<int, int>> ink_;
};

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
  void Add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
  int Distance(const Box& o) const {
    return std::max({std::abs(left - o.left), std::abs(right - o.right), std::abs(top - o.top),
                     std::abs(bottom - o.bottom)});
  }
};

// METAFONT's own font at 48 dpi in the screen's mode. mktexpk gives up on it after METAFONT's error
// (a strange path), but in batchmode METAFONT goes on and writes every glyph.
PkFont MetafontAt48(const TempDir& dir, const std::string& font) {
  // In that folder, as TeX Live's tools take "." (TestFinder points KPSE_DOT at the cache).
  const std::string run = "unset KPSE_DOT; cd " + dvi::testing::Quote(dir.path()) +
                          " && mf-nowin '\\mode:=atarins; mag:=0.5; batchmode; input " + font +
                          "' >/dev/null 2>&1; gftopk " + font + ".48gf " + font + ".48pk >/dev/null";
  EXPECT_EQ(dvi::testing::RunShell(run).status, 0) << run;
  return PkFont(ReadBytes(dir.File(font + ".48pk")));
}

// Zoomed out to 0.5 on a 96-dpi screen, the fixture's cmmi7 and cmr7 are 48-dpi fonts, which mktexpk
// fails to make; with none under pkdir they come from the 96-dpi files it makes instead, reduced, with
// no prompt. Every such character stands where dvitype puts it at 48 dpi, and each cmmi7 glyph's ink
// is METAFONT's own 48-dpi glyph's there, to a pixel or two. Once failed, mktexpk is not run again.
TEST(ShrunkFonts, FontsMetafontCannotMakeAt48DpiComeFrom96DpiWhereDvitypePutsThem) {
  const TempDir nopk("engine_nopk");
  engine::ViewerSettings settings = TestSettings(48, "");
  settings.screendpi = "96";
  settings.printerdpi = "300";
  settings.pkdir = nopk.path() + "/dpi$d";
  const std::string dvi = kFixtures + "/subscripts.dvi";
  CountingPrompt prompt;
  Engine e(settings);
  e.dpi = 48;
  e.SetPrompt(&prompt);
  e.SetFontFinder(&TestFinder());
  ASSERT_EQ(e.LoadDvi(dvi), 1) << e.errorst;
  EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front();
  // The look-ups of this process so far (another test may have had these fonts made first).
  const auto asked = [](const std::string& what) { return std::ranges::count(FontsMade(), what); };
  const std::string cache = TexmfVar() + "/fonts/pk/atarins/public/cm/";
  for (const std::string font : {"cmmi7", "cmr7"}) {
    SCOPED_TRACE(font);
    EXPECT_EQ(asked(font + " 48"), 1);
    EXPECT_FALSE(fs::exists(cache + font + ".48pk"));
    EXPECT_TRUE(fs::exists(cache + font + ".96pk"));
  }
  EXPECT_TRUE(fs::exists(cache + "cmmi10.48pk"));  // made at the resolution asked

  bool ok = false;
  const testing::DvitypeListing listing = testing::RunDvitype(
      dvi, 48, [](const testing::DvitypeItem& i) { return i.width; }, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(listing.pages.size(), 1u);
  std::vector<testing::DvitypeItem> items;
  for (const auto& i : listing.pages[0].items) {
    if (i.kind == testing::DvitypeItem::kChar) items.push_back(i);
  }
  const TempDir mf("engine_mf48");
  PkFont metafont = MetafontAt48(mf, "cmmi7");
  // By default glyphs move by their escapements, which along a line may wander from dvitype's pixels as
  // METAFONT's own 48-dpi escapements would; exact positions put each glyph on dvitype's pixel.
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact positions" : "escapements");
    CharCollector drawn;
    e.SetExactPositions(exact);
    e.SetTrace(&drawn);
    e.LoadPage(0);
    e.curpagen = 0;
    e.Paint(drawn);
    e.SetTrace(nullptr);
    ASSERT_EQ(drawn.chars.size(), items.size());
    int reduced = 0, compared = 0;
    for (size_t k = 0; k < items.size(); ++k) {
      const testing::DvitypeItem& d = items[k];
      const DrawnChar& c = drawn.chars[k];
      ASSERT_EQ(c.code, d.code) << k;
      if (d.font != "cmmi7" && d.font != "cmr7") continue;
      ++reduced;
      SCOPED_TRACE("character " + std::to_string(d.code) + " of " + d.font + " at dvitype's (" +
                   std::to_string(d.hh) + ", " + std::to_string(d.vv) + ")");
      EXPECT_LE(std::abs(c.x - d.hh), exact ? 0 : kMaxDrift) << c.x;
      EXPECT_LE(std::abs(c.y - d.vv), exact ? 0 : 1) << c.y;
      ASSERT_FALSE(c.ink.empty());
      if (d.font != "cmmi7") continue;
      // METAFONT's glyph at the same reference point: the same ink box, to two pixels.
      const PkGlyph* own = metafont.Glyph(d.code);
      ASSERT_NE(own, nullptr);
      Box want, got;
      for (int r = 0; r < own->bitmap.height; ++r) {
        for (int col = 0; col < own->bitmap.width; ++col) {
          if (own->bitmap.pixels[static_cast<size_t>(r) * own->bitmap.width + col])
            want.Add(c.x - own->hoff + col, c.y - own->voff + r);
        }
      }
      for (const auto& [x, y] : c.ink) got.Add(x, y);
      EXPECT_LE(got.Distance(want), 2);
      ++compared;
    }
    EXPECT_GE(reduced, 40);
    EXPECT_GE(compared, 30);
  }

  // The same fonts again: all are in the cache now, and mktexpk is not asked for those it failed on.
  const size_t before = FontsMade().size();
  Engine again(settings);
  again.dpi = 48;
  again.SetPrompt(&prompt);
  again.SetFontFinder(&TestFinder());
  ASSERT_EQ(again.LoadDvi(dvi), 1) << again.errorst;
  EXPECT_EQ(FontsMade().size(), before) << FontsMade().back();
  EXPECT_TRUE(prompt.asked.empty());
}

// With the look-up turned off (no finder) a missing font goes to the replacement prompt as it always
// did, though pkdir holds it at twice the resolution: at 150 dpi the fixture's fonts are under pkdir at
// 300 only.
TEST(ShrunkFonts, WithoutTheLookUpAMissingFontGoesToThePrompt) {
  CountingPrompt prompt;
  Engine e(TestSettings(150, ""));
  e.dpi = 150;
  e.SetPrompt(&prompt);
  EXPECT_NE(e.LoadDvi(kFixtures + "/subscripts.dvi"), 1);
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_NE(prompt.asked[0].find("dpi150"), std::string::npos) << prompt.asked[0];
}

}  // namespace
}  // namespace engine::test
