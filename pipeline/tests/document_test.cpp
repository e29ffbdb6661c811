// What big5tex reads of a document before TeX runs: which files of the source's folder TeX and BibTeX
// will read, LaTeX or plain TeX, and where Big5 text stops being Big5. Sources in Big5 bytes.
#include "pipeline/document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"
#include "pipeline/tex_runs.h"

namespace {

using dvi::testing::TempDir;
using dvi::testing::WriteText;
using pipeline::FollowDocument;
using pipeline::SourceFile;

// Keeps the order of the files, so the comparisons below check the order as well as the names.
std::vector<std::string> Relative(const std::vector<SourceFile>& files) {
  std::vector<std::string> names;
  for (const SourceFile& f : files) names.push_back(f.relative);
  return names;
}

TEST(FollowDocument, FindsTheFilesTexAndBibtexReadFromTheSourceFolder) {
  const TempDir dir("big5tex_follow");
  const std::string src = dir.File("src");
  std::filesystem::create_directories(src + "/chapters");
  // 功 is A5 5C: its trail byte is a backslash, which must not start a command ("\input" after it).
  WriteText(src + "/main.tex",
            "\\documentclass[12pt]{local}\n\\usepackage{graphicx,mine}\n\\RequirePackage{other}\n"
            "% \\input{commented}\n\xA5\x5Cinput{trail}\n\\input chapters/one\n\\include{two}\n"
            "\\bibliography{refs,missing}\n\\input{../outside}\n");
  // The nested name is given from the source folder, not from chapters/, because TeX resolves
  // names from the folder it runs in.
  WriteText(src + "/chapters/one.tex", "\\input{chapters/nested}\n");
  // commented.tex and trail.tex exist although neither may be followed: were they absent, a wrong
  // lookup would find nothing and the test would still pass.
  for (const char* name : {"local.cls", "mine.sty", "other.sty", "chapters/nested.tex", "two.tex", "refs.bib",
                           "commented.tex", "trail.tex"})
    WriteText(src + "/" + name, "% \\input{two}\n");
  WriteText(dir.File("outside.tex"), "\xA4\xA4\n");
  std::vector<std::string> outside;
  const auto files = FollowDocument(src, "main.tex", "doc/", outside);
  // Files named by main.tex come first, in the order of their mention, and what chapters/one.tex
  // names comes after them. The absent bibliography "missing" is in neither list, and the file
  // above the source folder is expected only in `outside`.
  EXPECT_EQ(Relative(files),
            (std::vector<std::string>{"main.tex", "local.cls", "mine.sty", "other.sty", "chapters/one.tex",
                                      "two.tex", "refs.bib", "chapters/nested.tex"}));
  EXPECT_EQ(files[4].shown, "doc/chapters/one.tex");
  EXPECT_EQ(outside, (std::vector<std::string>{dir.File("outside.tex")}));
}

TEST(IsLatex, LooksAtTheFirstLinesThatAreNoComments) {
  const struct {
    const char* source;
    bool latex;
  } cases[] = {
      {"\\documentclass{article}\n", true},
      {"% \\documentclass{article} in a comment\n\\input big5mark\n", false},
      {"%% a header\n\n\\documentstyle[12pt]{report}\n", true},
      {"\\RequirePackage{fix}\n\\documentclass{article}\n", true},
      {"\\input big5mark\n\xA4\xA4\n\\bye\n", false},
  };
  // The second case has \documentclass only behind a percent sign, so a plain search for the word
  // would get it wrong. The source is printed when a case fails.
  for (const auto& c : cases) EXPECT_EQ(pipeline::IsLatex(c.source), c.latex) << c.source;
}

TEST(Big5Problem, NamesTheFirstByteThatIsNoBig5AtAnyLength) {
  EXPECT_EQ(pipeline::Big5Problem("ab\n\xA4\x40\xF9\xFE"), "");
  EXPECT_EQ(pipeline::Big5Problem("ab\n\xA4\x7F"), "line 2: byte 0xA4 at offset 3");
  EXPECT_EQ(pipeline::Big5Problem("\x80"), "line 1: byte 0x80 at offset 0");
  // Far beyond the 65,535 characters a regular expression's repetition once allowed.
  std::string large(300000, 'a');
  // The newline takes offset 300000, right after the letters, which puts the bad byte at 300001.
  large += "\n\xFF";
  EXPECT_EQ(pipeline::Big5Problem(large), "line 2: byte 0xFF at offset 300001");
}

TEST(ReadTexError, TakesFileLineMessageAndContextFromTheLog) {
  // The literal is split after \xA5 because a hex escape takes in the hex digits that follow it,
  // and would swallow the 1.
  const std::string log =
      "This is pdfTeX\n(./doc.tex (./chap.tex\n./chap.tex:3: Undefined control sequence.\n"
      "l.3 \\undefinedmacro\n                    \\a\xA5"
      "1\n? \n";
  pipeline::TexError e;
  ASSERT_TRUE(pipeline::ReadTexError(log, e));
  EXPECT_EQ(e.file, "./chap.tex");
  EXPECT_EQ(e.line, 3);
  // The log line has the form file:line:message without an exclamation mark; the reader is
  // expected to put "! " in front, so that both forms of error look alike.
  EXPECT_EQ(e.message, "! Undefined control sequence.");
  EXPECT_TRUE(e.context.empty());
  pipeline::TexError emergency;
  ASSERT_TRUE(pipeline::ReadTexError("(./doc.tex\n! Emergency stop.\n<*> ./doc.tex\n", emergency));
  EXPECT_EQ(emergency.message, "! Emergency stop.");
  // An error that starts with "!" carries no line number, and 0 stands for that.
  EXPECT_EQ(emergency.line, 0);
  pipeline::TexError none;
  EXPECT_FALSE(pipeline::ReadTexError("Output written on doc.dvi (1 page).\n", none));
}

TEST(ChangedLabels, NamesTheLabelsWhoseValuesMoved) {
  const std::string before =
      "\\relax\n\\newlabel{a}{{1}{1}}\n\\newlabel{b}{{2}{1}}\n\\newlabel{gone}{{3}{1}}\n";
  const std::string after =
      "\\relax\n\\newlabel{a}{{1}{1}}\n\\newlabel{b}{{2}{2}}\n\\newlabel{new}{{4}{1}}\n";
  // Label a keeps its value and is left out. Changed and new labels come in the order of the later
  // file, followed by those that have vanished from it.
  EXPECT_EQ(pipeline::ChangedLabels(before, after), (std::vector<std::string>{"b", "new", "gone"}));
  // Citations count like references, and x, reported on two pages, is listed once at its first
  // place.
  EXPECT_EQ(
      pipeline::UndefinedReferences("LaTeX Warning: Reference `x' on page 1 undefined on input line 5.\n"
                                    "LaTeX Warning: Citation `k' on page 2 undefined on input line 9.\n"
                                    "LaTeX Warning: Reference `x' on page 3 undefined on input line 7.\n"),
      (std::vector<std::string>{"x", "k"}));
}

}  // namespace
