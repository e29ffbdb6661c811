// What `cmake --install` and `cpack -G DEB` give a user: every program, manual page, macro file and the
// desktop entry in a prefix that still works when moved, naming neither the build tree nor the checkout;
// the desktop entry valid and Lumora the default for DVI files; a package that lintian accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace {

namespace fs = std::filesystem;
using dvi::testing::Outcome;
using dvi::testing::Quote;
using dvi::testing::RunShell;

const std::string kBuild = BIG5_BUILD_DIR;
const std::string kSource = BIG5_SOURCE_DIR;

// One installed tree for the whole suite, made once and moved away from where it was installed.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new dvi::testing::TempDir("install-test");
    const std::string first = temp_->File("first");
    const Outcome install =
        RunShell("cmake --install " + Quote(kBuild) + " --strip --prefix " + Quote(first) + " >/dev/null");
    ASSERT_EQ(install.status, 0) << install.err;
    prefix_ = temp_->File("moved");
    fs::rename(first, prefix_);
  }
  static void TearDownTestSuite() {
    delete temp_;
    temp_ = nullptr;
  }
  static std::string Path(const std::string& relative) { return prefix_ + "/" + relative; }

  static inline dvi::testing::TempDir* temp_ = nullptr;
  static inline std::string prefix_;
};

TEST_F(Installed, EveryProgramWithItsManualPage) {
  std::set<std::string> programs;
  for (const auto& e : fs::directory_iterator(Path("bin"))) programs.insert(e.path().filename().string());
  for (const char* p : {"scrivo", "tessaro", "fontiva", "memmend", "lumora", "lumora-render"}) {
    EXPECT_TRUE(programs.contains(p)) << p;
  }
  for (const std::string& p : programs) {
    SCOPED_TRACE(p);
    const std::string page = Path("share/man/man1/" + p + ".1.gz");
    ASSERT_TRUE(fs::exists(page));
    // man's own check: the page formats without a warning.
    const Outcome man = RunShell("MANWIDTH=80 man --warnings -l " + Quote(page) + " 2>&1 >/dev/null");
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.out, "");
  }
}

TEST_F(Installed, NothingNamesTheBuildTreeOrTheCheckout) {
#ifdef BIG5_SANITIZED
  GTEST_SKIP() << "a sanitizer build keeps its source paths in the programs, for its reports";
#endif
  for (const std::string& tree : {kBuild, kSource}) {
    const Outcome grep = RunShell("grep -rlF " + Quote(tree) + " " + Quote(prefix_));
    EXPECT_EQ(grep.out, "") << tree;
  }
}

// The moved tree's programs and macros take the sample from its Big5 source to a DVI file with subfont
// characters, with nothing of the build tree on the way.
TEST_F(Installed, TheMovedTreeRunsThePipeline) {
  const std::string work = temp_->File("work");
  fs::create_directories(work);
  const std::string env = "cd " + Quote(work) + " && export PATH=" + Quote(Path("bin")) +
                          ":/usr/bin:/bin TEXINPUTS=" + Quote(Path("share/texmf/tex/generic/big5tex") + ":") +
                          " && ";
  const Outcome run =
      RunShell(env + "scrivo " + Quote(kSource + "/examples/sample.tex") +
               " sample-plain.tex </dev/null >/dev/null && " +
               "tex -8bit -interaction=nonstopmode sample-plain.tex >/dev/null && " + "tessaro " +
               Quote(Path("share/doc/big5tex/examples/tessaro.ini")) +
               " sample-plain.dvi sample.dvi >/dev/null && dvitype sample.dvi | grep -c 'Font .*mingrel'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(std::stoi(run.out), 0);
  // big5tex with its macros from the tree and the Chinese font installed on the machine.
  const Outcome pdf =
      RunShell(env + "BIG5TEX_CACHE=" + Quote(temp_->File("cache")) + " big5tex -o sample.pdf " +
               Quote(kSource + "/examples/sample.tex") + " >/dev/null && pdffonts sample.pdf");
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_NE(pdf.out.find("mingrel"), std::string::npos) << pdf.out;
}

// Without a lumora.ini of the user's, the installed one serves: lumora-render draws the sample's pages
// with the fonts kpathsea makes, into a TeX Live cache of the test's own.
TEST_F(Installed, TheInstalledSettingsServeWhenTheUserHasNone) {
  const std::string work = temp_->File("settings");
  fs::create_directories(work);
  const std::string var = Quote(temp_->File("texmf-var"));
  const Outcome run =
      RunShell("cd " + Quote(work) + " && export PATH=" + Quote(Path("bin")) +
               ":/usr/bin:/bin XDG_CONFIG_HOME=" + Quote(work + "/none") +
               " XDG_CONFIG_DIRS=" + Quote(work + "/none") + " TEXMFVAR=" + var + " TEXMFCACHE=" + var +
               " TEXINPUTS=" + Quote(Path("share/texmf/tex/generic/big5tex") + ":") + " && scrivo " +
               Quote(kSource + "/examples/sample.tex") +
               " s.tex </dev/null >/dev/null && tex -8bit -interaction=batchmode " +
               "s.tex >/dev/null && lumora-render --page 1 --output p.png s.dvi");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(work + "/p.png"));
}

TEST_F(Installed, DesktopEntryMakesLumoraTheDviViewer) {
  const std::string entry = Path("share/applications/lumora.desktop");
  const Outcome valid = RunShell("desktop-file-validate " + Quote(entry));
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_EQ(valid.out, "");
  EXPECT_TRUE(fs::exists(Path("share/icons/hicolor/scalable/apps/lumora.svg")));
  // As the package's trigger would: the desktop's MIME cache, then the desktop's own question.
  const std::string home = temp_->File("home");
  fs::create_directories(home);
  const Outcome query =
      RunShell("update-desktop-database " + Quote(Path("share/applications")) + " && HOME=" + Quote(home) +
               " XDG_CONFIG_HOME=" + Quote(home + "/config") + " XDG_DATA_HOME=" + Quote(home + "/data") +
               " XDG_DATA_DIRS=" + Quote(Path("share")) + " xdg-mime query default application/x-dvi");
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_EQ(query.out, "lumora.desktop\n");
}

// Every program answers --help with its usage and options and --version with the version, exit 0; the
// design's usage for wrong arguments stays as it was.
TEST(Programs, HelpAndVersion) {
  struct Case {
    const char* program;
    std::vector<std::string> options;  // named in the help
  } cases[] = {
      {"scrivo", {"--jobs"}},
      {"tessaro", {"--jobs", "CONFIG"}},
      {"fontiva", {"--pfa", "--pfb", "--tfm", "--width-from", "--face"}},
      {"memmend", {"%%VMusage"}},
      {"lumora", {"-iconic", "--source-position"}},
      {"big5tex",
       {"--ps", "--output", "--keep", "--view", "--utf8", "--src-specials", "--ttf", "--face", "--config",
        "--cache", "--bold-ttf"}},
      {"lumora-render",
       {"--ini", "--dpi", "--page", "--jobs", "--output", "--pdf", "--exact", "--trace", "--text"}},
  };
  const std::string bin = kBuild + "/bin/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Outcome help = RunShell(Quote(bin + c.program) + " --help </dev/null");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("Usage: ")) << help.out;
    for (const std::string& o : c.options) EXPECT_NE(help.out.find(o), std::string::npos) << o;
    const Outcome version = RunShell(Quote(bin + c.program) + " --version </dev/null");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(c.program) + " (Big5 TeX tools) " BIG5_VERSION "\n");
  }
}

// The package cpack makes from the same build: lintian finds no error, and it holds what the tree holds.
TEST(Package, LintianAcceptsIt) {
  const dvi::testing::TempDir out("package-test");
  const Outcome pack = RunShell("cpack -G DEB --config " + Quote(kBuild + "/CPackConfig.cmake") + " -B " +
                                Quote(out.path()) + " >/dev/null");
  ASSERT_EQ(pack.status, 0) << pack.err;
  std::string deb;
  for (const auto& e : fs::directory_iterator(out.path())) {
    if (e.path().extension() == ".deb") deb = e.path().string();
  }
  ASSERT_FALSE(deb.empty());
  const Outcome lint = RunShell("lintian --allow-root " + Quote(deb) + " 2>&1");
  EXPECT_EQ(lint.out.find("\nE: "), std::string::npos) << lint.out;
  EXPECT_FALSE(lint.out.starts_with("E: ")) << lint.out;
  const Outcome contents = RunShell("dpkg-deb -c " + Quote(deb));
  for (const char* file : {"./usr/bin/lumora", "./usr/bin/fontiva", "./usr/share/man/man1/lumora.1.gz",
                           "./usr/share/applications/lumora.desktop", "./usr/share/doc/big5tex/copyright"}) {
    EXPECT_NE(contents.out.find(file), std::string::npos) << file;
  }
  const Outcome depends = RunShell("dpkg-deb -f " + Quote(deb) + " Depends");
  for (const char* package :
       {"fonts-arphic-bsmi00lp", "ghostscript", "texlive-binaries", "libqt6widgets6", "libkpathsea6"}) {
    EXPECT_NE(depends.out.find(package), std::string::npos) << package;
  }
}

}  // namespace
