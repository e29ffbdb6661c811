// lumora-render with the viewer's own keys of lumora.ini: fonts found and made through kpathsea as the
// viewer finds them, and exact positions (or --exact) at dvitype's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "dvi/testing/files.h"
#include "viewer/engine/testing/listings.h"
#include "viewer/render/tests/peer_util.h"

namespace render::testing {
namespace {

namespace fs = std::filesystem;

// A font missing from pkdir is found through kpathsea, made by mktexpk into the TeX Live cache of the
// test's own the first time, and the page is the one drawn from pkdir's METAFONT font of the same mode
// (cx at 300 dpi). `kpathsea 0` leaves the missing font to the replacement prompt, which fails here.
TEST(ViewerKeys, AFontMissingFromPkdirIsFoundAndMadeThroughKpathsea) {
  const TempDir tmp("render_kpathsea");
  const std::string& dir = tmp.path();
  fs::create_directories(dir + "/ref");
  fs::create_directories(dir + "/none/dpi300");
  fs::create_directories(dir + "/texmf-var");
  WriteIni(dir + "/ref", IniAt(300));
  std::string err;
  ASSERT_EQ(RunCommand(LumoraRenderIn(dir + "/ref") + " --ini lumora.ini --output ref.png " +
                           Quote(FixtureDvi("roman")),
                       nullptr, &err),
            0)
      << err;
  const std::string reference = dvi::testing::ReadText(dir + "/ref/ref.png");
  ASSERT_FALSE(reference.empty());

  const std::string var = Quote(dir + "/texmf-var");
  const std::string env = "env -u MKTEXPK TEXMFVAR=" + var + " TEXMFCACHE=" + var + " TEXMFCONFIG=" + var +
                          " TEXMFHOME=" + Quote(dir + "/texmf-home") + " ";
  const std::string made = dir + "/texmf-var/fonts/pk/cx/public/cm/cmr10.300pk";
  struct Case {
    const char* name;
    bool kpathsea;
    bool made;  // mktexpk runs
    bool drawn;
  } cases[] = {
      {"missing from pkdir: made by mktexpk", true, true, true},
      {"made before: found in the cache", true, false, true},
      {"kpathsea 0: the prompt, cancelled", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string work = dir + "/" + (c.kpathsea ? "on" : "off");
    fs::create_directories(work);
    IniFields f = IniAt(300, "8.5 11", dir + "/none/dpi$d");
    f.kpathsea = c.kpathsea;
    WriteIni(work, f);
    fs::remove(work + "/page.png");
    const bool there = fs::exists(made);
    const auto made_at = there ? fs::last_write_time(made) : fs::file_time_type{};
    std::string out;
    err.clear();
    const int status = RunCommand("cd " + Quote(work) + " && " + env + Quote(LumoraRender()) +
                                      " --ini lumora.ini --output page.png " + Quote(FixtureDvi("roman")),
                                  &out, &err);
    EXPECT_EQ(status == 0, c.drawn) << err;
    // Made: there now and not before; else the cache's file, untouched, if there was one.
    EXPECT_EQ(!there && fs::exists(made), c.made);
    if (there) {
      EXPECT_TRUE(fs::last_write_time(made) == made_at);
    }
    if (c.drawn) {
      EXPECT_TRUE(fs::exists(made));
      EXPECT_TRUE(dvi::testing::ReadText(work + "/page.png") == reference);
    } else {
      EXPECT_NE(err.find("Open Error: pk/dpi300/cmr10.pk"), std::string::npos) << err;
      EXPECT_FALSE(fs::exists(work + "/page.png"));
    }
  }
}

// A font drawn from another file than pkdir names is said on standard error: a file there whose
// checksum disagrees, replaced by the one kpathsea finds, and a font METAFONT cannot make at 48 dpi,
// drawn from 96 dpi reduced. mktexpk's failures leave no METAFONT log in the current folder, and the
// folder that takes them goes with the run.
TEST(ViewerKeys, FontsDrawnFromOtherFilesAreSaid) {
  const TempDir tmp("render_said");
  const std::string& dir = tmp.path();
  for (const auto& e : fs::directory_iterator(PkDir() + "/dpi300")) {
    fs::create_directories(dir + "/bad/dpi300");
    const std::string name = e.path().filename().string();
    if (name == "cmr10.pk") {
      fs::copy_file(PkDir() + "/dpi300/cmbx10.pk", dir + "/bad/dpi300/cmr10.pk");
    } else {
      fs::create_symlink(e.path(), dir + "/bad/dpi300/" + name);
    }
  }
  fs::create_directories(dir + "/none/dpi48");
  fs::create_directories(dir + "/tmp");
  const std::string var = Quote(dir + "/texmf-var");
  const std::string env = "env -u MKTEXPK TMPDIR=" + Quote(dir + "/tmp") + " TEXMFVAR=" + var +
                          " TEXMFCACHE=" + var + " TEXMFCONFIG=" + var +
                          " TEXMFHOME=" + Quote(dir + "/texmf-home") + " ";
  struct Case {
    const char* what;
    IniFields ini;
    std::string args;
    std::vector<std::string> said;  // the start of each line of standard error, in order
  } cases[] = {
      {"a checksum that disagrees",
       IniAt(300, "8.5 11", dir + "/bad/dpi$d"),
       " " + Quote(FixtureDvi("roman")),
       {"lumora-render: PK file pk/dpi300/cmr10.pk: checksum error,"}},
      {"no font at 48 dpi",
       IniAt(96, "8.5 11", dir + "/none/dpi$d"),
       " --dpi 48 " + Quote(FixtureDvi("pages")),
       {"lumora-render: No PK file of cmmi7 at 48 dpi; drawing " + dir + "/texmf-var/",
        "lumora-render: No PK file of cmr7 at 48 dpi; drawing " + dir + "/texmf-var/"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string work = dir + "/work";
    fs::remove_all(work);
    fs::create_directories(work);
    c.ini.kpathsea = true;
    WriteIni(work, c.ini);
    std::string out, err;
    ASSERT_EQ(RunCommand("cd " + Quote(work) + " && " + env + Quote(LumoraRender()) +
                             " --ini lumora.ini --output page-%d.png" + c.args,
                         &out, &err),
              0)
        << err;
    std::vector<std::string> lines;
    std::istringstream in(err);
    // The program's own lines (a sanitizer build adds its report of suppressions).
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("lumora-render:")) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), c.said.size()) << err;
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(lines[k].rfind(c.said[k], 0), 0u) << lines[k];
      EXPECT_TRUE(lines[k].ends_with(" instead")) << lines[k];
    }
    for (const auto& e : fs::directory_iterator(work)) {
      EXPECT_NE(e.path().extension(), ".log") << e.path();
    }
    EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
  }
}

// --exact, or `exactpositions 1`, puts every character and rule at dvitype's hh and vv, the rules'
// sides rounded up. So it does at 48 dpi on a 96-dpi screen with the fonts made through kpathsea, none
// under pkdir: METAFONT cannot make cmmi7 and cmr7 there, and they come from 96 dpi, reduced.
TEST(ViewerKeys, ExactPositionsAreDvitypesPixels) {
  const TempDir tmp("render_exact");
  const std::string& dir = tmp.path();
  fs::create_directories(dir + "/none/dpi48");
  struct Case {
    double dpi;
    const char* args;
    const char* extra;
    bool kpathsea = false;
  } cases[] = {
      {300, " --exact", ""},
      {600, " --exact", ""},
      {600, "", "exactpositions 1\n"},
      {48, " --exact --dpi 48", "", true},
  };
  const std::string var = dir + "/texmf-var";
  const std::string env = "env -u MKTEXPK TEXMFVAR=" + Quote(var) + " TEXMFCACHE=" + Quote(var) +
                          " TEXMFCONFIG=" + Quote(var) + " TEXMFHOME=" + Quote(dir + "/texmf-home") + " ";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + c.args + c.extra);
    IniFields f = c.kpathsea ? IniAt(96, "8.5 11", dir + "/none/dpi$d") : IniAt(c.dpi);
    f.extra = c.extra;
    f.kpathsea = c.kpathsea;
    WriteIni(dir, f);
    std::string out, err;
    ASSERT_EQ(RunCommand("cd " + Quote(dir) + " && " + (c.kpathsea ? env : "") + Quote(LumoraRender()) +
                             " --ini lumora.ini --trace" + c.args + " --output " +
                             Quote(dir + "/page-%d.png") + " " + Quote(FixtureDvi("pages")),
                         &out, &err),
              0)
        << err;
    if (c.kpathsea) {
      const std::string cache = var + "/fonts/pk/atarins/public/cm/";
      for (const std::string font : {"cmmi7", "cmr7"}) {
        EXPECT_FALSE(fs::exists(cache + font + ".48pk")) << font;
        EXPECT_TRUE(fs::exists(cache + font + ".96pk")) << font;
      }
    }
    const Trace trace = ParseTrace(out);
    ASSERT_TRUE(trace.bad_lines.empty()) << trace.bad_lines.front();
    bool ok = false;
    const engine::testing::DvitypeListing listing = engine::testing::RunDvitype(
        FixtureDvi("pages"), c.dpi, [](const engine::testing::DvitypeItem& i) { return i.width; }, &ok);
    ASSERT_TRUE(ok);
    std::vector<engine::testing::DvitypeItem> chars, rules;
    for (const auto& page : listing.pages) {
      for (const auto& i : page.items) {
        if (i.kind == engine::testing::DvitypeItem::kChar) chars.push_back(i);
        if (i.kind == engine::testing::DvitypeItem::kRule && i.width > 0 && i.height > 0) rules.push_back(i);
      }
    }
    ASSERT_EQ(trace.chars.size(), chars.size());
    ASSERT_GT(chars.size(), 100u);
    int wrong = 0;
    for (size_t k = 0; k < chars.size() && wrong < 10; ++k) {
      const TraceChar& t = trace.chars[k];
      if (t.code != chars[k].code || t.x != chars[k].hh || t.y != chars[k].vv) {
        ++wrong;
        ADD_FAILURE() << "character " << k << " (code " << chars[k].code << "): lumora-render (" << t.x
                      << ", " << t.y << "), dvitype (" << chars[k].hh << ", " << chars[k].vv << ")";
      }
    }
    ASSERT_EQ(trace.rules.size(), rules.size());
    const double conv = c.dpi / 4736286.72;
    for (size_t k = 0; k < rules.size(); ++k) {
      SCOPED_TRACE("rule " + std::to_string(k));
      EXPECT_EQ(trace.rules[k].x, rules[k].hh);
      EXPECT_EQ(trace.rules[k].y, rules[k].vv);
      EXPECT_EQ(trace.rules[k].w, static_cast<int>(std::ceil(rules[k].width * conv)));
      EXPECT_EQ(trace.rules[k].h, static_cast<int>(std::ceil(rules[k].height * conv)));
    }
  }
}

}  // namespace
}  // namespace render::testing
