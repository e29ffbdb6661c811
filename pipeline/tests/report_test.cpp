// big5tex on a LaTeX report in several files, made by make_report.sh in Big5 and in UTF-8, judged on its
// PDF by poppler's tools and Ghostscript; LaTeX 2.09 and plain TeX pages with figures; source specials.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "big5/subfont.h"
#include "dvi/testing/files.h"
#include "dvi/testing/item_places.h"
#include "dvi/testing/run.h"
#include "pipeline/tests/pages.h"

namespace {

using dvi::testing::ItemPlaces;
using dvi::testing::Quote;
using dvi::testing::ReadText;
using dvi::testing::RunShell;
using dvi::testing::TempDir;
using dvi::testing::WriteText;
using pipeline::testing::Checked;
using pipeline::testing::Gray;
using pipeline::testing::ReadPgm;
using pipeline::testing::WithoutBlanks;

const std::string kBin = BIG5_BIN_DIR;
const std::string kSource = BIG5_SOURCE_DIR;
const std::string kMake = kSource + "/pipeline/tests/make_report.sh";

// A block of at least 50 rows whose ink is wider than 150 pixels: at 100 dpi the figure (2 by 1
// inches) gives one of 100 rows, 200 pixels wide; a character is 14 pixels wide, and rules (the
// table's, the footnote's) are one or two rows.
struct Block {
  int top = 0, height = 0;
  int center = 0;  // the middle of its ink, across
};

std::vector<Block> Blocks(const Gray& g) {
  std::vector<Block> blocks;
  int run = 0;
  for (int y = 0; y <= g.height; ++y) {
    int ink = 0;
    for (int x = 0; y < g.height && x < g.width; ++x) ink += g.ink(x, y);
    if (ink > 150) {
      ++run;
      continue;
    }
    if (run >= 50) {
      Block b{y - run, run, 0};
      int left = g.width, right = 0;
      for (int x = 0; x < g.width; ++x)
        if (g.ink(x, b.top + run / 2)) left = std::min(left, x), right = std::max(right, x);
      b.center = (left + right) / 2;
      blocks.push_back(b);
    }
    run = 0;
  }
  return blocks;
}

// The subfonts pdffonts lists as embedded, without their subset prefix.
std::set<std::string> EmbeddedSubfonts(const std::string& pdf) {
  std::istringstream lines(Checked("pdffonts " + Quote(pdf)));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string font, type, type2, encoding, emb;
    words >> font >> type >> type2 >> encoding >> emb;
    const size_t plus = font.find('+');
    if (plus != std::string::npos && emb == "yes") names.insert(font.substr(plus + 1));
  }
  return names;
}

// The regular face's subfonts of every Big5 character of a file.
std::set<std::string> SubfontsOf(const std::string& big5) {
  std::set<std::string> names;
  for (size_t i = 0; i + 1 < big5.size(); ++i) {
    const uint8_t lead = big5[i], trail = big5[i + 1];
    if (lead < 0xA1) continue;
    names.insert(big5::SubfontName("mingrel", big5::DecodeBig5(lead, big5::EscapeTrail(trail)).subfont));
    ++i;
  }
  return names;
}

// The report in Big5 and in UTF-8, each typeset once for the suite, with the fonts made once.
class Report : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("big5tex_report");
    for (const char* encoding : {"big5", "utf8"}) {
      const std::string folder = dir_->File(encoding);
      Checked(Quote(kMake) + " " + Quote(folder) + " " + encoding);
      const auto r = RunShell("cd " + Quote(folder) + " && " + Quote(kBin + "/big5tex") + " --keep --cache " +
                              Quote(dir_->File("cache")) + " report.tex");
      status_[encoding] = r.status;
      out_[encoding] = r.out + r.err;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(status_["big5"], 0) << out_["big5"];
    ASSERT_EQ(status_["utf8"], 0) << out_["utf8"];
  }
  static std::string File(const std::string& name) { return dir_->File("big5/" + name); }
  static std::string Text() { return Checked("pdftotext -layout " + Quote(File("report.pdf")) + " -"); }
  static TempDir* dir_;
  static std::map<std::string, int> status_;
  static std::map<std::string, std::string> out_;
};
TempDir* Report::dir_ = nullptr;
std::map<std::string, int> Report::status_;
std::map<std::string, std::string> Report::out_;

TEST_F(Report, RunsLatexBibtexAndLatexUntilTheFilesSettle) {
  const std::string& out = out_["big5"];
  EXPECT_NE(out.find("big5tex: bibtex"), std::string::npos) << out;
  EXPECT_NE(out.find("big5tex: running latex again"), std::string::npos) << out;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
  EXPECT_NE(out.find("big5tex: wrote " + File("report.pdf")), std::string::npos) << out;
}

TEST_F(Report, ContentsGiveEachSectionItsPage) {
  EXPECT_NE(Checked("pdfinfo " + Quote(File("report.pdf"))).find("Pages:           4\n"), std::string::npos);
  // The contents page: each section's number, its Chinese title, its page.
  const std::string text = Text();
  const std::string contents = text.substr(0, text.find('\f'));
  for (const char* line : {"\n1 [^\n]* 2\n", "\n2 [^\n]* 3\n", "\n3 [^\n]* 4\n"}) {
    EXPECT_TRUE(std::regex_search(contents, std::regex(line))) << line << "\n" << contents;
  }
}

TEST_F(Report, ReferencesAndTheCitationAreResolved) {
  const std::string text = Text();
  EXPECT_EQ(text.find("??"), std::string::npos) << text;
  // The citation in section 1 and its entry in the references, with the .bib's Latin parts.
  EXPECT_TRUE(std::regex_search(text, std::regex("\\[1\\][^\n]*\n"))) << text;
  EXPECT_NE(text.find("[1] Da-Ming Wang."), std::string::npos) << text;
  // \pageref of the last section (page 4) and of the figure (page 3), on the line before the references.
  const size_t references = text.find("References");
  ASSERT_NE(references, std::string::npos);
  const std::string page =
      text.substr(text.rfind('\f', references) + 1, references - text.rfind('\f', references) - 1);
  EXPECT_TRUE(std::regex_search(page, std::regex(" 4 .* 3 "))) << page;
}

TEST_F(Report, FigureBesideTheSourceIsDrawnOnItsPageByBothDrivers) {
  const std::string d = dir_->path();
  Checked("pdftoppm -gray -r 100 " + Quote(File("report.pdf")) + " " + Quote(d + "/pdf"));
  Checked(Quote(kBin + "/big5tex") + " --ps --cache " + Quote(dir_->File("cache")) + " " +
          Quote(File("report.tex")));
  Checked("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pgmraw -r100 -sOutputFile=" + Quote(d + "/ps-%d.pgm") +
          " " + Quote(File("report.ps")));
  for (const char* prefix : {"pdf-", "ps-"}) {
    for (int page = 1; page <= 4; ++page) {
      SCOPED_TRACE(std::string(prefix) + std::to_string(page));
      const std::vector<Block> blocks = Blocks(ReadPgm(d + "/" + prefix + std::to_string(page) + ".pgm"));
      if (page != 3) {
        EXPECT_TRUE(blocks.empty()) << blocks.size();
        continue;
      }
      ASSERT_EQ(blocks.size(), 1u);
      EXPECT_NEAR(blocks[0].height, 100, 2);
      // Centred in the text block, whose middle is 4.26 inches from the paper's left edge.
      EXPECT_NEAR(blocks[0].center, 426, 6);
    }
  }
}

TEST_F(Report, ChineseOfTheInputFileIsSetInItsSubfonts) {
  const std::set<std::string> embedded = EmbeddedSubfonts(File("report.pdf"));
  const std::set<std::string> input = SubfontsOf(ReadText(File("chapter2.tex")));
  std::set<std::string> main = SubfontsOf(ReadText(File("report.tex")));
  for (const std::string& s : SubfontsOf(ReadText(File("refs.bib")))) main.insert(s);
  size_t own = 0;
  for (const std::string& name : input) {
    EXPECT_EQ(embedded.count(name), 1u) << name;
    own += main.count(name) == 0;
  }
  // Some of them serve the \input file alone, so they come from its characters and nothing else.
  EXPECT_GT(own, 0u);
}

TEST_F(Report, Utf8SourceGivesTheSamePages) {
  const std::string d = dir_->path();
  Checked("pdftoppm -gray -r 100 " + Quote(File("report.pdf")) + " " + Quote(d + "/big5") +
          " && pdftoppm -gray -r 100 " + Quote(dir_->File("utf8/report.pdf")) + " " + Quote(d + "/utf8"));
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    const Gray a = ReadPgm(d + "/big5-" + std::to_string(page) + ".pgm");
    const Gray b = ReadPgm(d + "/utf8-" + std::to_string(page) + ".pgm");
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_TRUE(a.pixels == b.pixels);
  }
}

// Source specials name the user's own files in full, wherever the DVI is kept, and only those: not
// the scratch copies, nor the .toc and .bbl that TeX reads from its scratch folder.
TEST_F(Report, SourceSpecialsNameTheUsersFiles) {
  const std::string elsewhere = dir_->File("elsewhere");
  std::filesystem::create_directory(elsewhere);
  struct Case {
    const char* what;
    std::string output;  // empty: beside the source
    std::string dvi;
  };
  const Case cases[] = {
      {"beside the source", "", File("report.dvi")},
      {"elsewhere", "-o " + Quote(elsewhere + "/report.pdf"), elsewhere + "/report.dvi"},
  };
  const std::regex special("xxx 'src:([0-9]+) ?([^']*)'");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Checked("cd " + Quote(File("")) + " && " + Quote(kBin + "/big5tex") + " --src-specials --keep --cache " +
            Quote(dir_->File("cache")) + " " + c.output + " report.tex");
    const std::string types = Checked("dvitype " + Quote(c.dvi));
    // The specials' new lengths moved the pages: dvitype follows the back pointers and says where one
    // is wrong ("backpointer in byte N should be M!").
    EXPECT_EQ(types.find("should be"), std::string::npos) << types.substr(0, 2000);
    EXPECT_NE(types.find("maxstackdepth="), std::string::npos);
    std::set<std::string> files;
    int count = 0;
    for (auto it = std::sregex_iterator(types.begin(), types.end(), special); it != std::sregex_iterator();
         ++it) {
      ++count;
      const std::string name = (*it)[2];
      ASSERT_TRUE(std::filesystem::path(name).is_absolute()) << name;
      files.insert(name);
      // Scrivo keeps the lines, so each special's line is a line of the user's file.
      const std::string text = ReadText(name);
      EXPECT_LE(std::stoi((*it)[1]), std::count(text.begin(), text.end(), '\n') + 1) << name;
    }
    EXPECT_GE(count, 6);  // one for each paragraph
    const std::string folder = std::filesystem::canonical(File("")).string();
    EXPECT_EQ(files, (std::set<std::string>{folder + "/report.tex", folder + "/chapter2.tex"}))
        << types.substr(0, 2000);
  }
}

// LaTeX 2.09 and plain TeX pages, each with a figure beside the source read by \special{psfile=...}.
TEST(Big5texPages, Latex209AndPlainTexWithAFigure) {
  struct Case {
    const char* what;
    const char* source;  // UTF-8, written in Big5
  };
  const Case cases[] = {
      {"LaTeX 2.09",
       "\\documentstyle[big5mark]{article}\n\\begin{document}\n\\section{緒論}\n緒論：中文的一頁，功許蓋。\n"
       "\\special{psfile=fig.eps}\n\\end{document}\n"},
      {"plain TeX", "\\input big5mark\n中文的一頁，功許蓋。\n\\special{psfile=fig.eps}\n\\bye\n"},
  };
  const TempDir dir("big5tex_pages");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir.File(c.what[0] == 'L' ? "latex209" : "plain");
    std::filesystem::create_directory(folder);
    WriteText(folder + "/utf8.txt", c.source);
    Checked("iconv -f UTF-8 -t BIG5 " + Quote(folder + "/utf8.txt") + " >" + Quote(folder + "/page.tex"));
    Checked(Quote(kMake) + " " + Quote(dir.File("report")));
    std::filesystem::copy_file(dir.File("report/fig.eps"), folder + "/fig.eps");
    Checked("cd " + Quote(folder) + " && " + Quote(kBin + "/big5tex") + " --cache " +
            Quote(dir.File("cache")) + " page.tex && pdftoppm -gray -r 100 page.pdf page");
    EXPECT_NE(Checked("pdfinfo " + Quote(folder + "/page.pdf")).find("Pages:           1\n"),
              std::string::npos);
    const std::set<std::string> embedded = EmbeddedSubfonts(folder + "/page.pdf");
    for (const std::string& name : SubfontsOf(ReadText(folder + "/page.tex")))
      EXPECT_EQ(embedded.count(name), 1u) << name;
    const std::vector<Block> blocks = Blocks(ReadPgm(folder + "/page-1.pgm"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_NEAR(blocks[0].height, 100, 2);
  }
}

// Every Chinese character of the subfont DVI where TeX put its marker, across the report's sizes and
// faces (section titles, footnote, bold and emphasis, caption).
TEST_F(Report, EveryCharacterWhereTexPutIt) {
  std::string tfm;
  for (const auto& e : std::filesystem::directory_iterator(dir_->File("cache")))
    if (e.is_directory()) tfm += e.path().string() + ":";
  const std::string env = "TFMFONTS=" + Quote(tfm) + " ";
  for (const char* encoding : {"big5", "utf8"}) {
    SCOPED_TRACE(encoding);
    const std::string folder = dir_->File(encoding);
    const std::vector<int64_t> marked = ItemPlaces(Checked(env + "dvitype " + Quote(folder + "/report.dvi")));
    ASSERT_GT(marked.size(), 100u);
    EXPECT_EQ(ItemPlaces(Checked(env + "dvitype " + Quote(folder + "/report-subfonts.dvi"))), marked);
  }
}

// pdftotext gives back the Chinese of all three files in reading order, from the Big5 and the UTF-8
// source alike.
TEST_F(Report, PdftotextGivesTheChineseInOrder) {
  for (const char* encoding : {"big5", "utf8"}) {
    SCOPED_TRACE(encoding);
    const std::string text = WithoutBlanks(
        Checked("pdftotext " + Quote(dir_->File(std::string(encoding) + "/report.pdf")) + " -"));
    size_t at = 0;
    for (const char* run : {"緒論", "方法與北起", "結論", "本文介紹功能與許可", "這裡有一個註腳",
                            "粗體的中文字", "強調的中文字", "註腳：現在開始，程式認得。",
                            "第二章的文字：衊讎鱒糴艫鷸，蓋外業英。", "這一段在另一個檔案裡，讀者不會發現。",
                            "年度業績表", "開陣破的圖形", "結論在第", "中文排版的研究", "臺北書局"}) {
      const size_t found = text.find(run, at);
      EXPECT_NE(found, std::string::npos) << run << " after byte " << at << " of\n" << text;
      if (found != std::string::npos) at = found + 1;
    }
  }
}

}  // namespace
