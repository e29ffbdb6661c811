// RunScrivo as the library gives it to scrivo's main: arguments in, messages to the streams it is given,
// the exit code out.
#include "dvi/testing/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "preprocessor/scrivo.h"

namespace preprocessor {
namespace {

// Rewinds first, because the run leaves the stream positioned after its last write, and C requires
// a repositioning between writing and reading the same stream. `c` is an int so that a 0xFF byte
// stays distinct from EOF. The stream is left open for the caller to close.
std::string Contents(std::FILE* f) {
  std::string s;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

TEST(RunScrivo, MessagesAndStatus) {
  const dvi::testing::TempDir temp("scrivo-run");
  const std::string src = temp.File("a.brv"), dst = temp.File("a.tex");
  // One ASCII byte, then a two-byte character whose trail byte is `{` (0x7B). The rewritten form
  // is `x`, `\a`, 0xA4 and the digit `1`. The expected literals below are split before that `1`,
  // since `\xA4` would otherwise take it as a further hex digit. The cases share this file, so the
  // one naming it as output must leave it intact for the later ones.
  dvi::testing::WriteText(src, "x\xA4{");
  struct Case {
    const char* name;
    // The arguments without a program name, so a plain run has exactly two.
    std::vector<std::string> args;
    int status;
    // `written` is what `dst` must hold afterwards, empty for the runs that end with status 1.
    std::string out, err, written;
  } cases[] = {
      {"no arguments", {}, 1, "Usage:  scrivo brevonfile texfile\n\n", "", ""},
      {"three arguments", {src, dst, dst}, 1, "Usage:  scrivo brevonfile texfile\n\n", "", ""},
      {"missing source",
       {temp.File("none"), dst},
       1,
       "",
       "Can't open file " + temp.File("none") + ": No such file or directory\n",
       ""},
      {"folder as source",
       {temp.path(), dst},
       1,
       "",
       "Can't open file " + temp.path() + ": Is a directory\n",
       ""},
      {"source as output",
       {src, src},
       1,
       "",
       "Can't open file " + src + ": it is the source file " + src + "\n",
       ""},
      {"thread count but no names", {"--jobs", "8", src}, 1, "Usage:  scrivo brevonfile texfile\n\n", "", ""},
      {"no thread count", {"--jobs", src, dst}, 1, "Usage:  scrivo brevonfile texfile\n\n", "", ""},
      {"thread count of 0",
       {"--jobs", "0", src, dst},
       1,
       "",
       "Bad thread count 0: --jobs takes a whole number from 1 to 1024\n",
       ""},
      {"thread count that is no number",
       {"--jobs", "8x", src, dst},
       1,
       "",
       "Bad thread count 8x: --jobs takes a whole number from 1 to 1024\n",
       ""},
      {"thread count too large",
       {"--jobs", "1025", src, dst},
       1,
       "",
       "Bad thread count 1025: --jobs takes a whole number from 1 to 1024\n",
       ""},
      // Two arguments are the two names, so a source called --jobs is still read.
      {"source called --jobs",
       {"--jobs", dst},
       1,
       "",
       "Can't open file --jobs: No such file or directory\n",
       ""},
      {"rewritten on 8 threads",
       {"--jobs", "8", src, dst},
       0,
       "scrivo.exe have transformed file " + src + "\n  to \nstandard TeX/LaTeX file " + dst +
           "\n\npress <RETURN> to continue...",
       "",
       "x\\a\xA4"
       "1"},
      {"rewritten",
       {src, dst},
       0,
       "scrivo.exe have transformed file " + src + "\n  to \nstandard TeX/LaTeX file " + dst +
           "\n\npress <RETURN> to continue...",
       "",
       "x\\a\xA4"
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both successful cases expect the same bytes, so a leftover output from the first would hide
    // a second run that wrote nothing. The result is ignored because the file need not exist yet.
    std::remove(dst.c_str());
    // New streams for each case keep one run's messages out of the next comparison. tmpfile opens
    // them for both writing and reading, and closing them deletes them.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    // The run must leave both streams open, as they are read back and closed below.
    EXPECT_EQ(RunScrivo(c.args, out, err), c.status);
    EXPECT_EQ(Contents(out), c.out);
    EXPECT_EQ(Contents(err), c.err);
    EXPECT_EQ(dvi::testing::ReadText(dst), c.written);
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace preprocessor
