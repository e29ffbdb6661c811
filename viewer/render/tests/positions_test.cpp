// Character positions of lumora-render against dvitype's listing of the same TeX-made pages.
#include <gtest/gtest.h>

#include <filesystem>

#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

const char* const kPkFonts[] = {"cmr10", "cmbx10", "cmti10", "cmmi10", "cmsy10", "cmex10", "cmmi7", "cmr7"};

std::map<std::string, PkGlyphs> PkFonts(double dpi, const std::string& except = "") {
  std::map<std::string, PkGlyphs> fonts;
  for (const char* name : kPkFonts) {
    if (name == except) continue;
    fonts[name] = ReadPkGlyphs(PkDir() + "/dpi" + std::to_string(static_cast<int>(dpi)) + "/" + name + ".pk");
    EXPECT_FALSE(fonts[name].empty()) << name;
  }
  return fonts;
}

Trace RenderTrace(const std::string& dir, const IniFields& fields, const std::string& dvi) {
  const std::string ini = WriteIni(dir, fields);
  std::string out, err;
  EXPECT_EQ(RunCommand(LumoraRenderIn(dir) + " --ini " + Quote(ini) + " --trace --output " +
                           Quote(dir + "/page-%d.png") + " " + Quote(dvi),
                       &out, &err),
            0)
      << err;
  Trace t = ParseTrace(out);
  EXPECT_TRUE(t.bad_lines.empty()) << t.bad_lines.front();
  return t;
}

// Compares every traced character with dvitype's, in order; `truetype` names a font whose h must be
// dvitype's own.
void ComparePositions(const Trace& trace, const DvitypeListing& listing, const std::string& truetype) {
  ASSERT_TRUE(listing.ok);
  ASSERT_EQ(trace.chars.size(), listing.chars.size());
  ASSERT_GT(trace.chars.size(), 100u);
  int wrong = 0;
  for (size_t i = 0; i < trace.chars.size() && wrong < 10; ++i) {
    const TraceChar& t = trace.chars[i];
    const DviChar& d = listing.chars[i];
    const std::string where = "character " + std::to_string(i) + " (code " + std::to_string(d.code) + " of " +
                              d.font + ", page " + std::to_string(d.page) + ")";
    const bool same = t.page == d.page && t.code == d.code && listing.fonts.at(t.fontn) == d.font &&
                      t.v == d.v && t.h == d.replay_h && (d.font != truetype || t.h == d.h);
    if (!same) {
      ++wrong;
      ADD_FAILURE() << where << ": lumora-render page " << t.page << " code " << t.code << " h " << t.h
                    << " v " << t.v << "; dvitype h " << d.h << " v " << d.v << ", replayed h " << d.replay_h;
    }
  }
}

class PkPositions : public ::testing::TestWithParam<double> {};

TEST_P(PkPositions, VIsDvitypesAndHFollowsThePkEscapements) {
  const double dpi = GetParam();
  const TempDir tmp("positions_pk_" + std::to_string(static_cast<int>(dpi)));
  const std::string& dir = tmp.path();
  const Trace trace = RenderTrace(dir, IniAt(dpi), FixtureDvi("pages"));
  ComparePositions(trace, ReadDvitype(FixtureDvi("pages"), dpi, PkFonts(dpi)), "");
  EXPECT_EQ(trace.pages, (std::vector<int>{1, 2}));
  // The rules (\vrule, \hrule and the two of page two) at dvitype's v and the replayed h.
  const DvitypeListing listing = ReadDvitype(FixtureDvi("pages"), dpi, PkFonts(dpi));
  ASSERT_EQ(trace.rules.size(), listing.rules.size());
  EXPECT_GE(trace.rules.size(), 4u);
  for (size_t i = 0; i < trace.rules.size(); ++i) {
    EXPECT_EQ(trace.rules[i].page, listing.rules[i].page) << i;
    EXPECT_EQ(trace.rules[i].dv, listing.rules[i].v) << i;
    EXPECT_EQ(trace.rules[i].dh, listing.rules[i].replay_h) << i;
    // At least one pixel each way, and no more than the rule's size rounded up.
    EXPECT_GE(trace.rules[i].w, 1);
    EXPECT_GE(trace.rules[i].h, 1);
    EXPECT_LE(trace.rules[i].w, static_cast<int>(listing.rules[i].width * dpi / 4736286.72) + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, PkPositions, ::testing::Values(300.0, 600.0));

class TrueTypePositions : public ::testing::TestWithParam<double> {};

TEST_P(TrueTypePositions, HOfATrueTypeDrawnFontIsDvitypesH) {
  const double dpi = GetParam();
  const TempDir tmp("positions_ttf_" + std::to_string(static_cast<int>(dpi)));
  const std::string& dir = tmp.path();
  namespace fs = std::filesystem;
  // The marker: the TrueType version of cmr10 itself (only its presence counts); TeX Live's TFM files.
  fs::create_directories(dir + "/markers");
  fs::copy_file("/usr/share/fonts/truetype/lyx/cmr10.ttf", dir + "/markers/cmr10.ttf");
  std::string tfm;
  ASSERT_EQ(RunCommand("kpsewhich cmr10.tfm", &tfm), 0);
  tfm = fs::path(tfm.substr(0, tfm.find('\n'))).parent_path().string();
  IniFields f = IniAt(dpi);
  f.ttfdir = dir + "/markers";
  f.tfmdir = tfm;
  // On the page in cmr10 alone h is dvitype's throughout; mixed with PK fonts it follows the replay.
  struct Doc {
    const char* name;
    const char* exact;
  } docs[] = {{"roman", "cmr10"}, {"pages", ""}};
  for (const Doc& doc : docs) {
    SCOPED_TRACE(doc.name);
    const Trace trace = RenderTrace(dir, f, FixtureDvi(doc.name));
    ComparePositions(trace, ReadDvitype(FixtureDvi(doc.name), dpi, PkFonts(dpi, "cmr10")), doc.exact);
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, TrueTypePositions, ::testing::Values(300.0, 600.0));

}  // namespace
}  // namespace render::testing
