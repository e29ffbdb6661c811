// big5tex on the sample, against lumora-render's drawing of the same marked DVI: the Chinese characters
// of the PDF stand where the viewer puts them. Then the real peers on the products (dvitype, pdffonts,
// Ghostscript on the PostScript), and the runs that must fail without leaving output behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"
#include "pipeline/tests/pages.h"

namespace {

using dvi::testing::Quote;
using dvi::testing::ReadText;
using dvi::testing::RunShell;
using dvi::testing::TempDir;
using dvi::testing::WriteText;
using pipeline::testing::Checked;
using pipeline::testing::Gray;
using pipeline::testing::InkNear;
using pipeline::testing::ReadPgm;

const std::string kBin = BIG5_BIN_DIR;
const std::string kSource = BIG5_SOURCE_DIR;
constexpr int kDpi = 300;

// One run of big5tex on the sample for the whole suite: the fonts are made once into the suite's cache.
class Big5tex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("big5tex");
    const std::string d = dir_->path();
    std::filesystem::copy_file(kSource + "/examples/sample.tex", d + "/sample.tex");
    const auto r = RunShell(Quote(kBin + "/big5tex") + " --keep --cache " + Quote(d + "/cache") + " " +
                            Quote(d + "/sample.tex"));
    status_ = r.status;
    out_ = r.out + r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << out_; }
  static std::string File(const std::string& name) { return dir_->File(name); }
  // The cache folders of the faces, for TFMFONTS.
  static std::string TfmPath() {
    std::string path;
    for (const auto& e : std::filesystem::directory_iterator(File("cache"))) path += e.path().string() + ":";
    return path;
  }
  static TempDir* dir_;
  static int status_;
  static std::string out_;
};
TempDir* Big5tex::dir_ = nullptr;
int Big5tex::status_ = -1;
std::string Big5tex::out_;

TEST_F(Big5tex, SaysWhereTheResultLies) {
  EXPECT_NE(out_.find("big5tex: making 26 subfonts"), std::string::npos) << out_;
  EXPECT_NE(out_.find("big5tex: wrote " + File("sample.pdf")), std::string::npos) << out_;
}

TEST_F(Big5tex, PdfPagesHaveTheInkOfLumoraRendersPages) {
  const std::string d = dir_->path();
  const std::string fonts =
      Checked("dvitype " + Quote(File("sample.dvi")) +
              " | sed -n 's/^Font [0-9]*: \\([A-Za-z0-9]*\\)---.*/\\1/p' | sort -u | tr '\\n' ' '");
  Checked(Quote(kSource + "/scripts/make-pk-fonts") + " " + Quote(d + "/pk") + " " + std::to_string(kDpi) +
          " " + fonts + " >/dev/null");
  Checked("cd " + Quote(d) + " && cp " + Quote(kSource + "/examples/lumora.ini") + " lumora.ini && " +
          Quote(kBin + "/lumora-render") + " --ini lumora.ini --dpi " + std::to_string(kDpi) +
          " --output lumora-%d.png sample.dvi && pdftoppm -gray -r " + std::to_string(kDpi) +
          " sample.pdf pdf");
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::string n = std::to_string(page);
    Checked("convert " + Quote(File("lumora-" + n + ".png")) + " -depth 8 " +
            Quote("pgm:" + File("lumora-" + n + ".pgm")));
    const Gray lumora = ReadPgm(File("lumora-" + n + ".pgm"));
    const Gray pdf = ReadPgm(File("pdf-" + n + ".pgm"));
    // Within 3 pixels (a quarter of a millimetre), measured: 0.973 and 0.971 on page 1, 0.973 and 0.968
    // on page 2. Subfonts whose characters are 1 em wide instead of the M's width drift along every line
    // and give 0.71 to 0.77.
    const double pdf_in_lumora = InkNear(pdf, lumora, 3);
    const double lumora_in_pdf = InkNear(lumora, pdf, 3);
    std::printf("page %d: PDF ink near lumora-render's %.4f, lumora-render's near the PDF's %.4f\n", page,
                pdf_in_lumora, lumora_in_pdf);
    EXPECT_GT(pdf_in_lumora, 0.95);
    EXPECT_GT(lumora_in_pdf, 0.95);
  }
}

TEST_F(Big5tex, DvitypeAcceptsTheSubfontDviWithTheTfmChecksums) {
  const auto r = RunShell("TFMFONTS=" + Quote(TfmPath()) + " dvitype " + Quote(File("sample-subfonts.dvi")));
  ASSERT_EQ(r.status, 0) << r.err;
  // dvitype says "---beware: check sums do not agree!" for a checksum that its TFM file does not hold,
  // and "---not loaded" for a font without a TFM file.
  EXPECT_EQ(r.out.find("beware"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not loaded"), std::string::npos) << r.out;
  size_t loaded = 0;
  for (size_t at = 0; (at = r.out.find("---loaded at size", at)) != std::string::npos; ++at) ++loaded;
  EXPECT_EQ(loaded, 28u) << "cmr10, cmbx10 and 26 subfonts";
}

TEST_F(Big5tex, PdffontsListsEverySubfontEmbedded) {
  const std::string used =
      Checked("TFMFONTS=" + Quote(TfmPath()) + " dvitype " + Quote(File("sample-subfonts.dvi")) +
              " | sed -n 's/^Font [0-9]*: \\(ming[a-z]*[0-9][0-9]\\)---.*/\\1/p' | sort -u");
  const std::string listed = Checked("pdffonts " + Quote(File("sample.pdf")));
  std::istringstream names(used);
  int count = 0;
  for (std::string name; names >> name; ++count) {
    SCOPED_TRACE(name);
    std::istringstream lines(listed);
    bool embedded = false;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string font, type, type2, encoding, emb;
      words >> font >> type >> type2 >> encoding >> emb;
      if (font.size() > 7 && font.substr(7) == name) embedded = emb == "yes";
    }
    EXPECT_TRUE(embedded) << listed;
  }
  EXPECT_EQ(count, 26);
}

TEST_F(Big5tex, PostScriptRunsInGhostscriptWithTheSubfonts) {
  const std::string d = dir_->path();
  Checked(Quote(kBin + "/big5tex") + " --ps --cache " + Quote(d + "/cache") + " " +
          Quote(File("sample.tex")));
  const std::string ps = ReadText(File("sample.ps"));
  EXPECT_NE(ps.find("/FontName /mingrel03 def"), std::string::npos);
  const auto r =
      RunShell("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=nullpage " + Quote(File("sample.ps")) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST_F(Big5tex, FailuresGiveTheirMessageAndLeaveNoOutput) {
  struct Case {
    const char* what;
    std::string source;  // written as NAME.tex into a folder of its own; empty: no file
    std::string message;
    bool readonly = false;
    bool log = false;  // TeX ran: its log stays beside the source
  };
  const std::string sample = ReadText(kSource + "/examples/sample.tex");
  const Case cases[] = {
      {"missing file", "", "doc.tex: no such file"},
      // 中 in UTF-8 is E4 B8 AD: with a stray 96 after it the file is no UTF-8, and E4 B8 passes as a
      // Big5 pair, AD 96 does not.
      {"neither Big5 nor UTF-8", "\\input big5mark\nLatin \xE4\xB8\xAD\x96 text\n\\bye\n",
       "not Big5 text (line 2: byte 0xAD at offset 24)"},
      {"lone lead byte", "\\input big5mark\n\xA4\n\\bye\n", "not Big5 text (line 2: byte 0xA4 at offset 16)"},
      {"TeX error", "\\input big5mark\n\xA4\xA4\xA4\xE5\n\\undefinedmacro\n\\bye\n",
       "TeX error in doc.tex at line 3:\n! Undefined control sequence.", false, true},
      {"unwritable folder", sample, "folder not writable; doc.pdf not written", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir("big5tex_fail");
    const std::string folder = dir.File("in");
    std::filesystem::create_directory(folder);
    if (!c.source.empty()) WriteText(folder + "/doc.tex", c.source);
    bool mounted = false;
    if (c.readonly) {
      if (geteuid() == 0) {
        // Root writes into any folder whatever its mode; a read-only mount stops it.
        mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!mounted) GTEST_SKIP() << "mounting a tmpfs needs root rights this run does not have";
        WriteText(folder + "/doc.tex", c.source);
        mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
      } else {
        std::filesystem::permissions(folder,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      }
    }
    const auto r = RunShell("cd " + Quote(folder) + " && " + Quote(kBin + "/big5tex") + " --cache " +
                            Quote(File("cache")) + " doc.tex");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder)) left.insert(e.path().filename());
    std::set<std::string> expected;
    if (!c.source.empty()) expected.insert("doc.tex");
    if (c.log) expected.insert("doc.log");
    EXPECT_EQ(left, expected);
    if (mounted) umount(folder.c_str());
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
}

}  // namespace
