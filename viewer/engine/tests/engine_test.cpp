// The engine over TeX-made documents and real PK fonts, checked against dvitype and pktype.
#include <gtest/gtest.h>

#include <map>

#include "peers.h"
#include "support.h"
#include "viewer/engine/engine.h"

namespace engine::test {
namespace {

using testing::RecordingDc;

// The engine's pages as placed items: each character drawn and each rule, with the registers.
std::vector<std::vector<peers::Placed>> EnginePages(Engine& e) {
  struct Collect : PaintTrace {
    std::vector<std::vector<peers::Placed>> pages;
    void Page(int) override { pages.emplace_back(); }
    void Char(int32_t fontn, int code, int, int, int32_t h, int32_t v) override {
      pages.back().push_back({fontn, code, h, v});
    }
    void Text(std::string_view, int, int, int32_t, int32_t) override {}
    void Rule(int, int, int, int, int32_t h, int32_t v) override { pages.back().push_back({-1, 0, h, v}); }
  } collect;
  RecordingDc dc;
  e.SetTrace(&collect);
  for (int n = 0; n < e.pagecount; ++n) {
    e.LoadPage(n);
    e.curpagen = n;
    e.Paint(dc);
  }
  e.SetTrace(nullptr);
  return collect.pages;
}

// dvitype's rules carry their size; the engine's trace gives the position only.
void DropRuleSizes(std::vector<std::vector<peers::Placed>>& pages) {
  for (auto& p : pages) {
    for (auto& item : p) item.a = item.b = 0;
  }
}

struct PositionCase {
  const char* dvi;
  int dpi;
};

class PkPositions : public ::testing::TestWithParam<PositionCase> {};

// v must be dvitype's v; h must be dvitype's listing replayed with the PK glyphs' own escapements.
TEST_P(PkPositions, AgreeWithDvitypeReplayedWithPktypeEscapements) {
  const PositionCase& c = GetParam();
  TempDir ttf;
  Engine e(TestSettings(c.dpi, ttf.path()));
  const std::string dvi = kFixtures + "/" + c.dvi;
  ASSERT_EQ(e.LoadDvi(dvi), 1) << e.errorst;
  const int32_t mag = e.values().mag;

  std::map<int32_t, std::map<int, int64_t>> dx;  // by font number
  for (const dvi::TexFont& f : e.fonts()) dx[f.fontn] = peers::PktypeDx(FixturePk(c.dpi, f, mag));
  auto advance = [&](int32_t fontn, int code, int32_t) -> int32_t {
    const auto& d = dx.at(fontn);
    const auto it = d.find(code);
    if (it == d.end()) return -1;
    return static_cast<int32_t>(static_cast<double>(it->second / 65536) * 4736286720.0 / mag / c.dpi);
  };
  auto expected = peers::ReplayDvitype(dvi, c.dpi, advance);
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

}  // namespace
}  // namespace engine::test
