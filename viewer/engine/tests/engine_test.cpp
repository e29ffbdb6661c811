// The engine over TeX-made documents and real PK fonts, checked against dvitype and pktype.
#include "viewer/engine/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "peers.h"
#include "support.h"

namespace engine::test {
namespace {

using testing::RecordingDc;

// The engine's pages as placed items: each character drawn and each rule, with the registers.
std::vector<std::vector<peers::Placed>> EnginePages(Engine& e, std::vector<std::string>* texts = nullptr) {
  struct Collect : PaintTrace {
    std::vector<std::vector<peers::Placed>> pages;
    void Page(int) override { pages.emplace_back(); }
    void Char(int32_t fontn, int code, int, int, int32_t h, int32_t v) override {
      pages.back().push_back({fontn, code, h, v});
    }
    void Text(std::string_view bytes, int, int, int32_t h, int32_t v) override {
      pages.back().push_back({peers::kText, 0, h, v});
      texts.emplace_back(bytes);
    }
    std::vector<std::string> texts;
    void Rule(int, int, int, int, int32_t h, int32_t v) override { pages.back().push_back({-1, 0, h, v}); }
  } collect;
  RecordingDc dc;
  testing::PaintAll(e, dc, collect);
  if (texts) *texts = collect.texts;
  return collect.pages;
}

// dvitype's rules carry their size; the engine's trace gives the position only.
void DropRuleSizes(std::vector<std::vector<peers::Placed>>& pages) {
  for (auto& p : pages) {
    for (auto& item : p) item.a = item.b = 0;
  }
}

// The engine's advances for dvitype's replay: PK glyphs move by their escapement as pktype prints it,
// TrueType-drawn fonts by their TFM widths, which are dvitype's own.
peers::Advance EngineAdvances(const Engine& e, int dpi, std::map<int32_t, std::map<int, int64_t>>& dx) {
  const int32_t mag = e.values().mag;
  for (const dvi::TexFont& f : e.fonts()) {
    if (!f.truetype) dx[f.fontn] = peers::PktypeDx(FixturePk(dpi, f, mag));
  }
  return [&dx, mag, dpi](int32_t fontn, int code, int32_t tfm_width) -> int32_t {
    const auto font = dx.find(fontn);
    if (font == dx.end()) return tfm_width;
    const auto it = font->second.find(code);
    if (it == font->second.end()) return -1;
    return static_cast<int32_t>(static_cast<double>(it->second / 65536) * 4736286720.0 / mag / dpi);
  };
}

struct PositionCase {
  const char* dvi;
  int dpi;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.dvi << " at " << c.dpi << " dpi"; }

class PkPositions : public ::testing::TestWithParam<PositionCase> {};

// v must be dvitype's v; h must be dvitype's listing replayed with the PK glyphs' own escapements.
TEST_P(PkPositions, AgreeWithDvitypeReplayedWithPktypeEscapements) {
  const PositionCase& c = GetParam();
  TempDir ttf("engine_test");
  Engine e(TestSettings(c.dpi, ttf.path()));
  const std::string dvi = kFixtures + "/" + c.dvi;
  ASSERT_EQ(e.LoadDvi(dvi), 1) << e.errorst;
  std::map<int32_t, std::map<int, int64_t>> dx;
  auto expected = peers::ReplayDvitype(dvi, c.dpi, EngineAdvances(e, c.dpi, dx));
  DropRuleSizes(expected);
  ASSERT_FALSE(expected.empty());
  size_t chars = 0;
  for (const auto& p : expected) chars += p.size();
  ASSERT_GT(chars, 20u);
  EXPECT_EQ(EnginePages(e), expected);
}

INSTANTIATE_TEST_SUITE_P(TexDocuments, PkPositions,
                         ::testing::Values(PositionCase{"story.dvi", 300}, PositionCase{"story.dvi", 600},
                                           PositionCase{"magnified.dvi", 300}),
                         [](const auto& p) {
                           std::string n = p.param.dvi;
                           return n.substr(0, n.find('.')) + std::to_string(p.param.dpi);
                         });

// With cmr10 marked as TrueType-drawn (by fonts-lyx's cmr10.ttf in `ttfdir`), its characters move by
// their TFM widths: h is dvitype's h for them; the PK fonts beside it still move by escapements.
TEST(TrueTypePositions, AgreeWithDvitypesOwnWidths) {
  TempDir ttf("engine_test");
  std::filesystem::copy_file(kLyxTtf + "/cmr10.ttf", ttf.File("cmr10.ttf"));
  testing::RecordingDc metrics;
  for (int dpi : {300, 600}) {
    Engine e(TestSettings(dpi, ttf.path()));
    e.SetMetricsContext(&metrics);
    const std::string dvi = kFixtures + "/story.dvi";
    ASSERT_EQ(e.LoadDvi(dvi), 1) << e.errorst;
    int truetype = 0;
    for (const dvi::TexFont& f : e.fonts()) truetype += f.truetype;
    EXPECT_EQ(truetype, 2);  // cmr10 and cmr10 scaled 1200
    std::map<int32_t, std::map<int, int64_t>> dx;
    auto expected = peers::ReplayDvitype(dvi, dpi, EngineAdvances(e, dpi, dx));
    DropRuleSizes(expected);
    EXPECT_EQ(EnginePages(e), expected) << dpi;
  }
}

// TeX-made markers with and without moves: each Chinese character is drawn where dvitype has its M,
// and everything after it sits where dvitype's listing, replayed with the engine's advances, puts it.
TEST(ChinesePositions, MarkersReplaceTheirMAndMoveAsTheMAndTheMoveDid) {
  TempDir ttf("engine_test");
  Engine e(TestSettings(300, ttf.path()));
  const std::string dvi = kFixtures + "/chinese.dvi";
  ASSERT_EQ(e.LoadDvi(dvi), 1) << e.errorst;
  std::map<int32_t, std::map<int, int64_t>> dx;
  auto replay = peers::ReplayDvitype(dvi, 300, EngineAdvances(e, 300, dx));
  DropRuleSizes(replay);
  // In dvitype's listing a marker is the M followed by the special; the engine draws text in the M's place.
  std::vector<std::vector<peers::Placed>> expected;
  int markers = 0;
  for (const auto& page : replay) {
    expected.emplace_back();
    for (size_t i = 0; i < page.size(); ++i) {
      if (page[i].code == 'M' && page[i].fontn >= 0 && i + 1 < page.size() &&
          page[i + 1].fontn == peers::kSpecial) {
        expected.back().push_back({peers::kText, 0, page[i].h, page[i].v});
        ++i;
        ++markers;
      } else {
        expected.back().push_back(page[i]);
      }
    }
  }
  EXPECT_EQ(markers, 8);
  std::vector<std::string> texts;
  EXPECT_EQ(EnginePages(e, &texts), expected);
  EXPECT_EQ(texts, (std::vector<std::string>{"\xA4\x40", "\xA4\xA4", "\xA4\xE5", "\xA1{", "\xA4\\",
                                             "\xA4\x40", "\xB1\xC6", "\xA4\x40"}));
}

}  // namespace
}  // namespace engine::test
