// big5tex on the sample, against lumora-render's drawing of the same marked DVI: the Chinese characters
// of the PDF stand where the viewer puts them. Then the real peers on the products (dvitype, pdffonts,
// Ghostscript on the PostScript), and the runs that must fail without leaving output behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "big5/from_utf8.h"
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

// Big5 bytes of a UTF-8 text, for fixtures written here in UTF-8.
std::string Big5(const std::string& utf8) {
  std::string big5;
  big5::Utf8Error error;
  EXPECT_TRUE(big5::Utf8ToBig5(utf8, big5, error)) << utf8;
  return big5;
}

std::string Big5texIn(const std::string& folder, const std::string& args, const std::string& env = "") {
  return "cd " + Quote(folder) + " && " + env + (env.empty() ? "" : " ") + Quote(kBin + "/big5tex") + " " +
         args;
}

TEST_F(Big5tex, FailuresGiveTheirMessageAndLeaveNoOutput) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // written into a folder of its own
    std::string args;                                        // before the source's name, doc.tex
    std::string message;
    std::set<std::string> left = {};  // beside the files: TeX's log after its error
    bool readonly = false;
  };
  const std::string sample = ReadText(kSource + "/examples/sample.tex");
  const std::string latex = "\\documentclass{article}\n\\usepackage{big5mark}\n\\begin{document}\n";
  const Case cases[] = {
      {"missing file", {}, "", "doc.tex: no such file"},
      // 中 in UTF-8 is E4 B8 AD: with a stray 96 after it the file is no UTF-8, and E4 B8 passes as a
      // Big5 pair, AD 96 does not.
      {"neither Big5 nor UTF-8",
       {{"doc.tex", "\\input big5mark\nLatin \xE4\xB8\xAD\x96 text\n\\bye\n"}},
       "",
       "doc.tex: not Big5 text (line 2: byte 0xAD at offset 24)"},
      {"lone lead byte",
       {{"doc.tex", "\\input big5mark\n\xA4\n\\bye\n"}},
       "",
       "not Big5 text (line 2: byte 0xA4 at offset 16)"},
      {"UTF-8 character outside Big5",
       {{"doc.tex", "\\input big5mark\n中文 \xF0\x9F\x98\x80\n\\bye\n"}},
       "",
       "doc.tex:2:4: the character \xF0\x9F\x98\x80 (U+1F600) is not in Big5"},
      {"--utf8 on a Big5 source",
       {{"doc.tex", "\\input big5mark\n\xA4\xA4\xA4\xE5\n\\bye\n"}},
       "--utf8",
       "doc.tex:2:1: the bytes 0xA4 are not UTF-8; leave out --utf8 for a Big5 file"},
      {"Big5 file of the document that is not Big5",
       {{"doc.tex", latex + "\\input{chap}\n\\end{document}\n"}, {"chap.tex", "ok\n\xA4\x30\n"}},
       "",
       "chap.tex: not Big5 text (line 2: byte 0xA4 at offset 3)"},
      {"TeX error",
       {{"doc.tex", "\\input big5mark\n\xA4\xA4\xA4\xE5\n\\undefinedmacro\n\\bye\n"}},
       "",
       "TeX error in doc.tex at line 3:\n! Undefined control sequence.",
       {"doc.log"}},
      // The line is shown as the user wrote it, in the locale's encoding, not as Scrivo rewrote it.
      {"LaTeX error in the \\input file",
       {{"doc.tex", latex + "\\input{chap}\n\\end{document}\n"},
        {"chap.tex", Big5("中文\n第二行\n\\undefinedmacro 功能\n")}},
       "",
       "TeX error in chap.tex at line 3:\n! Undefined control sequence.\n",
       {"doc.log"}},
      {"LaTeX document without the marker macros",
       {{"doc.tex", "\\documentclass{article}\n\\begin{document}\n" + Big5("中文") + "\n\\end{document}\n"}},
       "",
       "big5tex: the document does not load the marker macros; add \\usepackage{big5mark} to its preamble",
       {"doc.log"}},
      {"program out of time",
       {{"doc.tex", "\\def\\x{\\x}\\x\n"}},
       "--timeout 2",
       "tex took longer than 2 s and was stopped",
       {"doc.log"}},
      {"unwritable folder", {{"doc.tex", sample}}, "", "folder not writable; doc.pdf not written", {}, true},
      {"relative --config missing",
       {{"doc.tex", sample}},
       "--config faces.ini",
       "/in/faces.ini: the configuration cannot be read"},
      {"relative --ttf missing",
       {{"doc.tex", sample}},
       "--ttf font.ttf",
       "/in/font.ttf: the Chinese TrueType font cannot be read"},
      {"result onto the source", {{"doc.tex", sample}}, "-o doc.tex", "doc.tex is the source itself"},
      {"result onto the kept DVI",
       {{"doc.tex", sample}},
       "--keep -o doc.dvi",
       "doc.dvi is also the name of the DVI that --keep leaves"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir("big5tex_fail");
    const std::string folder = dir.File("in");
    std::filesystem::create_directory(folder);
    for (const auto& [name, text] : c.files) WriteText(folder + "/" + name, text);
    bool mounted = false;
    if (c.readonly) {
      if (geteuid() == 0) {
        // Root writes into any folder whatever its mode; a read-only mount stops it.
        mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
        if (!mounted) GTEST_SKIP() << "mounting a tmpfs needs root rights this run does not have";
        for (const auto& [name, text] : c.files) WriteText(folder + "/" + name, text);
        mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
      } else {
        std::filesystem::permissions(folder,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      }
    }
    const auto r = RunShell(
        Big5texIn(folder, c.args + " --cache " + Quote(File("cache")) + " doc.tex", "LC_ALL=C.UTF-8"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    std::set<std::string> left, expected = c.left;
    for (const auto& e : std::filesystem::directory_iterator(folder)) left.insert(e.path().filename());
    for (const auto& [name, text] : c.files) {
      expected.insert(name);
      EXPECT_EQ(ReadText(folder + "/" + name), text) << name;
    }
    EXPECT_EQ(left, expected);
    if (mounted) umount(folder.c_str());
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
}

// In the PDF a run of Chinese characters of one size is one unbroken word, each character one em
// apart, whatever text fonts share the face: a 12pt article's \LARGE title (cmr17, the face's first
// font), the \large author and the body. (Bold characters, stroked, are words apart for pdftotext.)
// Characters once stood where the PDF driver's own widths put them, which overlapped some and left gaps after
// them.
TEST_F(Big5tex, ChineseRunsOfTheirSizeAreUnbrokenInThePdf) {
  const std::string d = File("sizes");
  std::filesystem::create_directories(d);
  WriteText(
      d + "/doc.tex",
      Big5("\\documentclass[12pt,a4paper]{article}\n\\usepackage{amsmath,amssymb}\n\\usepackage{big5mark}\n"
           "\\title{中文排版測試報告}\n"
           "\\author{王小明}\n\\date{}\n\\begin{document}\n\\maketitle\n"
           "\\section{引言與方法}\n中文字的排版需要特別的處理\n\\end{document}\n"));
  const auto run =
      RunShell(Quote(kBin + "/big5tex") + " --cache " + Quote(File("cache")) + " " + Quote(d + "/doc.tex"));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string words = Checked("pdftotext -bbox " + Quote(d + "/doc.pdf") + " -");
  struct Run {
    std::string text;
    double em;  // the size in points
  } runs[] = {{"中文排版測試報告", 20.74}, {"王小明", 14.4}, {"中文字的排版需要特別的處理", 12}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.text);
    const size_t at = words.find(">" + r.text + "</word>");
    ASSERT_NE(at, std::string::npos) << words;
    const size_t line = words.rfind("<word", at);
    const double xmin = std::stod(words.substr(words.find("xMin=\"", line) + 6));
    const double xmax = std::stod(words.substr(words.find("xMax=\"", line) + 6));
    double n = 0;  // characters: the bytes that do not continue one
    for (char c : r.text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // A character one em of its text font apart: between 0.85 and 1.05 of the size (cmr17's quad is
    // 0.93 of it), in the PDF's points.
    const double each = (xmax - xmin) / n * 72.27 / 72;
    EXPECT_GT(each, 0.85 * r.em) << words.substr(line, at - line);
    EXPECT_LT(each, 1.05 * r.em) << words.substr(line, at - line);
  }
}

// TikZ and hyperref write PostScript for a DVI driver, which the PDF driver cannot draw: the PDF has the
// picture and the links, and the DVI kept for lumora still has the PostScript that lumora draws.
TEST_F(Big5tex, TikzPicturesAndLinksReachThePdf) {
  const std::string d = File("drivers");
  std::filesystem::create_directories(d);
  WriteText(d + "/doc.tex", Big5("\\documentclass{article}\n\\usepackage{tikz}\n\\usepackage{hyperref}\n"
                                 "\\usepackage{big5mark}\n\\pagestyle{empty}\n\\begin{document}\n"
                                 "\\section{引言}\\label{s}\n見 \\ref{s}，\\url{https://example.org/}\n\n"
                                 "\\tikz \\fill (0,0) rectangle (3cm,3cm);\n\\end{document}\n"));
  const auto run = RunShell(Quote(kBin + "/big5tex") + " --keep --cache " + Quote(File("cache")) + " " +
                            Quote(d + "/doc.tex"));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  Checked("pdftoppm -r 72 -gray -f 1 -l 1 " + Quote(d + "/doc.pdf") + " " + Quote(d + "/page"));
  const Gray page = ReadPgm(d + "/page-1.pgm");
  size_t ink = 0;
  for (uint8_t v : page.pixels) ink += v < 128;
  EXPECT_GT(ink, 85u * 85u);  // the 3 cm square, 85 pixels a side
  const std::string links = Checked("pdftohtml -xml -i -stdout " + Quote(d + "/doc.pdf"));
  EXPECT_NE(links.find("<a href=\"https://example.org/\""), std::string::npos) << links;
  EXPECT_NE(links.find("<a href=\"doc.html#1\""), std::string::npos) << links;
  const std::string dvi = ReadText(d + "/doc.dvi");
  EXPECT_NE(dvi.find("ps:"), std::string::npos);
  EXPECT_EQ(dvi.find("pdf:"), std::string::npos);
}

TEST_F(Big5tex, TexErrorShowsTheUsersLineInTheLocalesEncoding) {
  const TempDir dir("big5tex_line");
  WriteText(dir.File("doc.tex"),
            "\\documentclass{article}\n\\usepackage{big5mark}\n\\begin{document}\n\\input{chap}\n");
  WriteText(dir.File("chap.tex"), Big5("中文\n第二行\n\\undefinedmacro 功能\n"));
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    const auto r = RunShell(Big5texIn(dir.path(), "--cache " + Quote(File("cache")) + " doc.tex",
                                      std::string("LC_ALL=") + locale));
    const std::string line = std::string(locale) == "C" ? Big5("功能") : "功能";
    EXPECT_NE(r.err.find("\nl.3 \\undefinedmacro " + line + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(TeX's log: doc.log)"), std::string::npos) << r.err;
  }
}

// Runs that once failed or did the wrong thing, and must now give the result.
TEST_F(Big5tex, HostileButValidRunsGiveTheResult) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& folder)> setup;  // gives the arguments
    std::function<void(const std::string& folder, const std::string& out)> check;
    std::string env = {};
  };
  const std::string sample = ReadText(kSource + "/examples/sample.tex");
  const std::string cache = File("cache");
  auto sample_in = [&](const std::string& folder) { WriteText(folder + "/doc.tex", sample); };
  auto fonts_of = [](const std::string& pdf) { return Checked("pdffonts " + Quote(pdf)); };
  const Case cases[] = {
      {"relative --config without a final newline",
       [&](const std::string& f) {
         sample_in(f);
         WriteText(f + "/faces.ini", "defaultchinese mingbold 655360");
         return "--config faces.ini doc.tex";
       },
       [&](const std::string& f, const std::string&) {
         const std::string fonts = fonts_of(f + "/doc.pdf");
         EXPECT_NE(fonts.find("+mingbold"), std::string::npos) << fonts;
         EXPECT_EQ(fonts.find("+mingrel"), std::string::npos) << fonts;
       }},
      {"relative --ttf",
       [&](const std::string& f) {
         sample_in(f);
         std::filesystem::copy_file(std::string(BIG5_FIXTURE_DIR) + "/fontgen/bsmi.ttf", f + "/font.ttf");
         return "--ttf font.ttf doc.tex";
       },
       [&](const std::string& f, const std::string&) {
         EXPECT_NE(fonts_of(f + "/doc.pdf").find("+mingrel"), std::string::npos);
       }},
      {"a space in TMPDIR and in the cache's path",
       [&](const std::string& f) {
         sample_in(f);
         std::filesystem::create_directory(f + "/tmp dir");
         return "--cache " + Quote(f + "/font cache") + " doc.tex";
       },
       [&](const std::string& f, const std::string&) {
         EXPECT_NE(fonts_of(f + "/doc.pdf").find("+mingrel"), std::string::npos);
         EXPECT_TRUE(std::filesystem::is_empty(f + "/tmp dir"));
       },
       "TMPDIR='tmp dir'"},
      {"a source named -x.tex",
       [&](const std::string& f) {
         WriteText(f + "/-x.tex", sample);
         return "-- -x.tex";
       },
       [&](const std::string& f, const std::string&) {
         EXPECT_NE(fonts_of(f + "/-x.pdf").find("+mingrel"), std::string::npos);
       }},
      {"-o onto a character device",
       [&](const std::string& f) {
         sample_in(f);
         return "-o /dev/null doc.tex";
       },
       [&](const std::string&, const std::string&) {
         struct stat st {};
         ASSERT_EQ(stat("/dev/null", &st), 0);
         EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
       }},
      {"a 200 kB source",
       [&](const std::string& f) {
         std::string text = "\\input big5mark\n";
         while (text.size() < 200000)
           text += Big5("這是一段很長的中文文字，功許蓋現程認開陣破年外業。") + "\n\n";
         WriteText(f + "/doc.tex", text + "\\bye\n");
         return "doc.tex";
       },
       [&](const std::string& f, const std::string&) {
         EXPECT_TRUE(std::regex_search(Checked("pdfinfo " + Quote(f + "/doc.pdf")),
                                       std::regex("Pages: +[0-9]{2,}\n")));
       }},
      // The name is no word of the source: TeX's record of the files it read shows the file.
      {"an \\input file named by a macro",
       [&](const std::string& f) {
         WriteText(f + "/doc.tex",
                   "\\documentclass{article}\n\\usepackage{big5mark}\n\\newcommand{\\chap}{chap2}\n"
                   "\\begin{document}\n\\input{\\chap}\n\\end{document}\n");
         WriteText(f + "/chap2.tex", Big5("中文的第二章。\n"));
         return "doc.tex";
       },
       [&](const std::string& f, const std::string& out) {
         EXPECT_NE(
             out.find("big5tex: TeX read chap2.tex, which no \\input names; rewritten, TeX runs again\n"),
             std::string::npos)
             << out;
         EXPECT_NE(fonts_of(f + "/doc.pdf").find("+mingrel"), std::string::npos);
       }},
      {"an undefined reference that stays so",
       [&](const std::string& f) {
         WriteText(f + "/doc.tex", "\\documentclass{article}\n\\usepackage{big5mark}\n\\begin{document}\n" +
                                       Big5("中文") + " \\ref{nowhere}\n\\end{document}\n");
         return "doc.tex";
       },
       [&](const std::string&, const std::string& out) {
         EXPECT_NE(out.find("big5tex: warning: undefined references: nowhere\n"), std::string::npos) << out;
       }},
      // Each run gives the label the value of the reference plus one, so the .aux changes every time.
      {"a reference that never settles",
       [&](const std::string& f) {
         // After \begin{document}, where LaTeX has read the .aux of the run before.
         WriteText(
             f + "/doc.tex",
             "\\documentclass{article}\n\\usepackage{big5mark}\n\\newcount\\loopcount\n\\begin{document}\n"
             "\\makeatletter\n\\@ifundefined{r@loop}{}{\\loopcount=\\expandafter\\expandafter\\expandafter"
             "\\@firstoftwo\\csname r@loop\\endcsname\\relax}\n\\advance\\loopcount 1\n"
             "\\immediate\\write\\@auxout{\\string\\newlabel{loop}{{\\the\\loopcount}{1}}}\n\\makeatother\n" +
                 Big5("中文") + " \\ref{loop}\n\\end{document}\n");
         return "doc.tex";
       },
       [&](const std::string&, const std::string& out) {
         EXPECT_NE(
             out.find("big5tex: warning: the cross-references did not settle after 5 runs: loop changed in "
                      "the last run\n"),
             std::string::npos)
             << out;
         size_t runs = 0;
         for (size_t at = 0; (at = out.find("running latex again", at)) != std::string::npos; ++at) ++runs;
         EXPECT_EQ(runs, 4u) << out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir("big5tex_valid");
    const std::string args = c.setup(dir.path());
    const bool own_cache = args.find("--cache") != std::string::npos;
    const auto r =
        RunShell(Big5texIn(dir.path(), (own_cache ? "" : "--cache " + Quote(cache) + " ") + args, c.env));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("big5tex: wrote "), std::string::npos) << r.out;
    c.check(dir.path(), r.out + r.err);
  }
}

// Ctrl+C (SIGINT to big5tex, which the programs it starts in groups of their own do not get) or a
// SIGTERM ends the program running, and big5tex removes what it made before it ends.
TEST_F(Big5tex, SignalEndsTheProgramRunningAndLeavesNothing) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const TempDir dir("big5tex_signal");
    std::filesystem::create_directory(dir.File("tmp"));
    WriteText(dir.File("doc.tex"), "\\def\\x{\\x}\\x\n");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      setenv("TMPDIR", dir.File("tmp").c_str(), 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl((kBin + "/big5tex").c_str(), "big5tex", "doc.tex", static_cast<char*>(nullptr));
      _exit(127);
    }
    // TeX is running once the scratch folder holds its log.
    bool running = false;
    for (int k = 0; k < 500 && !running; ++k) {
      usleep(10000);
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir.File("tmp")))
        running = running || e.path().extension() == ".log";
    }
    EXPECT_TRUE(running);
    kill(pid, signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("tmp")));
    // No process is left working in the scratch folder.
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::error_code ec;
      const std::string cwd = std::filesystem::read_symlink(e.path() / "cwd", ec).string();
      EXPECT_NE(cwd.rfind(dir.File("tmp"), 0), 0u) << e.path();
    }
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"doc.tex", "doc.log", "tmp"}));
  }
}

// The result is made beside its name under a fresh random name, created exclusively before the work,
// never under a name another user could guess and plant a link at; it goes when the run fails.
TEST_F(Big5tex, TemporaryResultHasARandomNameAndGoesWithAFailedRun) {
  const TempDir dir("big5tex_temp");
  WriteText(dir.File("doc.tex"), "\\def\\x{\\x}\\x\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string cache = File("cache");
    execl((kBin + "/big5tex").c_str(), "big5tex", "--timeout", "3", "--cache", cache.c_str(), "doc.tex",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string temp;
  for (int k = 0; k < 200 && temp.empty(); ++k) {
    usleep(10000);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(".doc.pdf-", 0) == 0) temp = e.path().filename();
  }
  EXPECT_TRUE(std::regex_match(temp, std::regex("\\.doc\\.pdf-[A-Za-z0-9]{6}"))) << temp;
  struct stat st {};
  ASSERT_EQ(lstat(dir.File(temp).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File(temp)));
}

// A 100 MB source (a million lines of comments in Big5, and a line of text) is typeset, and big5tex's
// own memory stays within a few times the source's size.
TEST_F(Big5tex, HundredMegabyteSourceTakesLittleMoreMemoryThanItself) {
  const TempDir dir("big5tex_large");
  {
    std::ofstream out(dir.File("doc.tex"), std::ios::binary);
    out << "\\input big5mark\n";
    std::string line = "%" + Big5("這是一行很長的註解，功許蓋現程認開陣破年外業回英北起。");
    while (line.size() < 99) line += " x";
    line += "\n";
    for (size_t size = 0; size < (size_t{100} << 20); size += line.size()) out << line;
    out << Big5("中文的最後一行。") << "\n\\bye\n";
  }
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const std::string cache = File("cache");
    execl((kBin + "/big5tex").c_str(), "big5tex", "--cache", cache.c_str(), "doc.tex",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("doc.pdf")));
  const long megabytes = usage.ru_maxrss / 1024;
  std::printf("big5tex on a 100 MB source: %ld MB at most\n", megabytes);
  EXPECT_LT(megabytes, 400);
}

// A cached subfont that is cut short, empty or a link (another user's, or to another font) is made
// again, and the run says so; the driver never reads it.
TEST_F(Big5tex, BrokenCachedFontsAreMadeAgain) {
  const std::string cache = File("cache-broken");
  const std::string run = Big5texIn(dir_->path(), "--timeout 60 --cache " + Quote(cache) + " -o " +
                                                      Quote(File("again.pdf")) + " sample.tex");
  Checked(run);
  std::string folder;
  for (const auto& e : std::filesystem::directory_iterator(cache))
    if (e.path().filename().string().rfind("mingrel-", 0) == 0) folder = e.path();
  ASSERT_FALSE(folder.empty());
  const std::string pfb = folder + "/mingrel03.pfb", tfm = folder + "/mingrel03.tfm";
  const std::string good = ReadText(pfb), good_tfm = ReadText(tfm);
  struct Case {
    const char* what;
    std::function<void()> harm;
    std::string message;
  };
  const Case cases[] = {
      {"PFB cut short", [&] { WriteText(pfb, good.substr(0, good.size() / 2)); },
       pfb + ": cut short; making it again"},
      {"PFB empty", [&] { WriteText(pfb, ""); }, pfb + ": empty; making it again"},
      {"PFB a link to another font",
       [&] {
         std::filesystem::remove(pfb);
         std::filesystem::create_symlink(folder + "/mingrel01.pfb", pfb);
       },
       pfb + ": a symbolic link; making it again"},
      {"TFM cut short", [&] { WriteText(tfm, good_tfm.substr(0, 30)); },
       tfm + ": cut short; making it again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.harm();
    const auto r = RunShell(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("big5tex: cached subfont " + c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("making 1 subfonts"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadText(pfb) == good);
    EXPECT_TRUE(ReadText(tfm) == good_tfm);
    EXPECT_FALSE(std::filesystem::is_symlink(pfb));
  }
}

}  // namespace
