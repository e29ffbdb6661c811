// The memmend program as users run it: arguments, messages, statuses and the file it leaves, and a real
// PFA font made by t1asm that must still decrypt and load in Ghostscript after the patch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace {

namespace fs = std::filesystem;

const std::string kMemmend = std::string(BIG5_BIN_DIR) + "/memmend";
const std::string kUsage = "Usage: Memtally PFA_file | Memmend PFA_file\n";
// Ends with a line feed because the scan takes the keyword only straight after one: kHead +
// kPlaceholder puts the placeholder at the start of a line that can match.
const std::string kHead = "%!PS-AdobeFont-1.0: Big5Face01 001.000\n%%CreationDate: today\n";
// The opening line feed ends the placeholder's line. The second %%VMusage line further down must
// survive, so comparing whole files also shows that only the first match is written.
const std::string kTail = "\n11 dict begin\n/FontName /Big5Face01 def\n%%VMusage: 030000 030000\nend\n";
const std::string kPlaceholder = "%%VMusage: 030000 030000";
const std::string kNotVmusage =
    "font.pfa: not a VM usage line (%%VMusage: and two numbers); file unchanged\n";

using dvi::testing::Outcome;
using dvi::testing::Quote;
using dvi::testing::ReadText;
using dvi::testing::WriteText;

// Each test gets its own temporary folder and works there with bare file names, which is why the
// expected messages begin with just `font.pfa`.
class MemmendTest : public ::testing::Test {
 protected:
  // Runs `shell` in the temporary folder; $MEMMEND is the program.
  Outcome Shell(const std::string& shell, const std::string& input = "") {
    // The braces keep all of `shell` behind the `cd`, so nothing runs in another folder if that
    // fails. They also let several commands share one standard input.
    return dvi::testing::RunShell(
        "cd " + Quote(dir_.string()) + " && MEMMEND=" + Quote(kMemmend) + " && { " + shell + "; }", input);
  }
  // Runs memmend with `args` and the bytes of `input` on standard input.
  Outcome Memmend(const std::string& args, const std::string& input) {
    // `args` goes to the shell unquoted, so it is split at blanks: "missing.pfa font.pfa" becomes
    // two arguments and "" becomes none.
    return Shell("\"$MEMMEND\" " + args, input);
  }

  // Must stay declared before `dir_`, whose initializer calls temp_.path(): members are
  // initialized in the order they are declared.
  dvi::testing::TempDir temp_{"memmend"};
  fs::path dir_ = temp_.path();
};

// Whatever the input's length, exactly 24 characters are written. The 22 of `%%VMusage: 12345
// 54321` gain two blanks, and the 26 of `%%VMusage: 1234567 7654321` lose the last two digits. A
// `\r` before the line feed is not counted in the old line, so it stays. The last case shows that
// `%%VMu` alone selects the line, whatever follows it.
TEST_F(MemmendTest, PatchesTheFirstMatchingLineInPlace) {
  struct {
    const char* name;
    std::string file, input, patched;
  } cases[] = {
      {"fontiva", kHead + kPlaceholder + kTail, "%%VMusage: 123456 654321\n",
       kHead + "%%VMusage: 123456 654321" + kTail},
      {"short input", kHead + kPlaceholder + kTail, "%%VMusage: 12345 54321\n",
       kHead + "%%VMusage: 12345 54321  " + kTail},
      {"long input", kHead + kPlaceholder + kTail, "%%VMusage: 1234567 7654321\n",
       kHead + "%%VMusage: 1234567 76543" + kTail},
      {"no line end", kHead + kPlaceholder + kTail, "%%VMusage: 9 9",
       kHead + "%%VMusage: 9 9          " + kTail},
      {"tabs, no blank after the colon", kHead + kPlaceholder + kTail, "%%VMusage:1\t2\n",
       kHead + "%%VMusage:1\t2           " + kTail},
      {"crlf", "%!PS\r\n" + kPlaceholder + "\r\nend\r\n", "%%VMusage: 123456 654321\n",
       "%!PS\r\n%%VMusage: 123456 654321\r\nend\r\n"},
      {"after empty line", "%!PS\n\n" + kPlaceholder, "%%VMusage: 123456 654321\n",
       "%!PS\n\n%%VMusage: 123456 654321"},
      {"five characters", "%!PS\n%%VMuXXXXXXXXXXXXXXXXXXX\nend\n", "%%VMusage: 123456 654321\n",
       "%!PS\n%%VMusage: 123456 654321\nend\n"},
  };
  for (const auto& c : cases) {
    // Written anew for each case, since the run before has already changed the font.
    WriteText(dir_ / "font.pfa", c.file);
    Outcome r = Memmend("font.pfa", c.input);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(ReadText(dir_ / "font.pfa"), c.patched) << c.name;
  }
}

// Finding nothing to patch is a success with no message. The keyword is missed on the file's first
// line, which no line feed precedes, after a leading blank, in lower case, and in an empty file.
TEST_F(MemmendTest, LeavesFilesWithoutAMatchUnchangedAndSucceeds) {
  for (const std::string& file : {kPlaceholder + "\nrest\n", std::string("%!PS\n %%VMusage: 030000 030000\n"),
                                  std::string("%!PS\n%%vmusage: 030000 030000\n"), std::string("")}) {
    WriteText(dir_ / "font.pfa", file);
    Outcome r = Memmend("font.pfa", "%%VMusage: 123456 654321\n");
    EXPECT_EQ(r.status, 0) << file;
    EXPECT_EQ(r.err, "") << file;
    EXPECT_EQ(ReadText(dir_ / "font.pfa"), file);
  }
}

// The first two cases fail on the old line's length. Writing 24 characters over 22 would swallow
// the line feed and the `n` of `next line`; over 26 it would leave the old `00` behind the new
// numbers. The other cases fail on the input, before the file is scanned. In "empty line" the good
// second line does not help, because reading stops at the first line feed.
TEST_F(MemmendTest, RefusesWhatWouldDamageTheFile) {
  struct {
    const char* name;
    std::string file, input, err;
  } cases[] = {
      {"shorter line", "%!PS\n%%VMusage: 30000 30000\nnext line\n", "%%VMusage: 123456 654321\n",
       "font.pfa: the %%VMusage line holds 22 characters, not 24; file unchanged\n"},
      {"longer line", "%!PS\n%%VMusage: 0300000 0300000\nnext line\n", "%%VMusage: 123456 654321\n",
       "font.pfa: the %%VMusage line holds 26 characters, not 24; file unchanged\n"},
      {"no input", kHead + kPlaceholder + kTail, "", "font.pfa: no line on standard input; file unchanged\n"},
      {"empty line", kHead + kPlaceholder + kTail, "\n%%VMusage: 123456 654321\n",
       "font.pfa: no line on standard input; file unchanged\n"},
      {"garbage", kHead + kPlaceholder + kTail, "garbage\n", kNotVmusage},
      {"one number", kHead + kPlaceholder + kTail, "%%VMusage: 123456\n", kNotVmusage},
      {"three numbers", kHead + kPlaceholder + kTail, "%%VMusage: 1 2 3\n", kNotVmusage},
      {"a word for a number", kHead + kPlaceholder + kTail, "%%VMusage: 123456 many\n", kNotVmusage},
      {"signed number", kHead + kPlaceholder + kTail, "%%VMusage: -1 654321\n", kNotVmusage},
      {"no colon", kHead + kPlaceholder + kTail, "%%VMusage 123456 654321\n", kNotVmusage},
      {"keyword alone", kHead + kPlaceholder + kTail, "%%VMusage:\n", kNotVmusage},
  };
  for (const auto& c : cases) {
    WriteText(dir_ / "font.pfa", c.file);
    Outcome r = Memmend("font.pfa", c.input);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // The program opens the file for writing before it checks the input, so a refusal has to be
    // shown by the bytes and not only by the status.
    EXPECT_EQ(ReadText(dir_ / "font.pfa"), c.file) << c.name;
  }
}

// A folder cannot be opened for reading and writing, so `sub` fails in open() and never reaches
// the regular-file check.
TEST_F(MemmendTest, UsageAndOpenErrors) {
  fs::create_directory(dir_ / "sub");
  struct {
    std::string args, err;
  } cases[] = {
      {"", kUsage},
      {"missing.pfa", "missing.pfa: open error!\n"},
      {"sub", "sub: open error!\n"},
      {"missing.pfa font.pfa", "missing.pfa: open error!\n"},
  };
  WriteText(dir_ / "font.pfa", kHead + kPlaceholder + kTail);
  for (const auto& c : cases) {
    Outcome r = Memmend(c.args, "%%VMusage: 123456 654321\n");
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // Opening must not create the file, and a good second argument must not be used in place of the
  // bad first one.
  EXPECT_FALSE(fs::exists(dir_ / "missing.pfa"));
  EXPECT_EQ(ReadText(dir_ / "font.pfa"), kHead + kPlaceholder + kTail);
}

// A device or a pipe could be read forever: each is refused at once. The runs are cut off after ten
// seconds, so a memmend that waited or read on would fail the test rather than hang it.
TEST_F(MemmendTest, RefusesWhatIsNoRegularFileWithoutWaiting) {
  fs::create_directory(dir_ / "sub");
  // Nothing ever opens the other end of this pipe, so a plain blocking open for reading would wait
  // here without end.
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  struct {
    const char* name;
    std::string path, err;
  } cases[] = {
      {"endless device", "/dev/zero", "/dev/zero: not a regular file; file unchanged\n"},
      {"pipe without a writer", "pipe", "pipe: not a regular file; file unchanged\n"},
      {"folder", "sub", "sub: open error!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // When the time runs out, `timeout` gives status 124, which the check for 1 below tells apart
    // from a refusal.
    Outcome r = Shell("timeout 10 \"$MEMMEND\" " + Quote(c.path), "%%VMusage: 1 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

// The link gives the program another name, and the result must not depend on it. `other.pfa` would
// be patched just as well, so its unchanged text proves that later arguments are ignored.
TEST_F(MemmendTest, OnlyTheFirstArgumentCountsUnderAnyName) {
  WriteText(dir_ / "font.pfa", kHead + kPlaceholder + kTail);
  WriteText(dir_ / "other.pfa", kHead + kPlaceholder + kTail);
  fs::create_symlink(kMemmend, dir_ / "vmfix");
  WriteText(dir_ / ".in", "%%VMusage: 123456 654321\n");
  Outcome r = Shell("./vmfix font.pfa other.pfa extra <.in");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadText(dir_ / "font.pfa"), kHead + "%%VMusage: 123456 654321" + kTail);
  EXPECT_EQ(ReadText(dir_ / "other.pfa"), kHead + kPlaceholder + kTail);
}

TEST_F(MemmendTest, TakesOnlyTheFirstInputLine) {
  WriteText(dir_ / "font.pfa", kHead + kPlaceholder + kTail);
  WriteText(dir_ / "lines", "%%VMusage: 123456 654321\nsecond line\n");
  // The three commands read through one open file and so share its position: `cat` prints whatever
  // memmend did not take. If memmend read ahead into a buffer, the second line would be missing
  // from the output.
  Outcome r = Shell("{ \"$MEMMEND\" font.pfa; echo \"<$?>\"; cat; } <lines");
  // Twenty-four characters are taken: the full line's own newline is still there for the next reader.
  EXPECT_EQ(r.out, "<0>\n\nsecond line\n");
  EXPECT_EQ(ReadText(dir_ / "font.pfa"), kHead + "%%VMusage: 123456 654321" + kTail);
}

// A font as t1asm encrypts it: the patch must leave the eexec part intact, so that t1disasm gives the
// clear text back with only the comment changed and Ghostscript still loads the font.
TEST_F(MemmendTest, RealPfaStillLoadsAfterThePatch) {
  // The raw string opens with a line feed, which ends the placeholder's line at exactly 24
  // characters.
  const std::string clear =
      std::string("%!PS-AdobeFont-1.0: Big5Face01 001.000\n%%CreationDate: today\n") + kPlaceholder + R"(
11 dict begin
/FontInfo 2 dict dup begin
/version (001.000) readonly def
end readonly def
/FontName /Big5Face01 def
/Encoding StandardEncoding def
/PaintType 0 def
/FontType 1 def
/FontMatrix [0.001 0 0 0.001 0 0] readonly def
/FontBBox {0 0 1000 1000} readonly def
currentdict end
currentfile eexec
dup /Private 8 dict dup begin
/RD{string currentfile exch readstring pop}executeonly def
/ND{noaccess def}executeonly def
/NP{noaccess put}executeonly def
/MinFeature{16 16}ND
/password 5839 def
/BlueValues [] ND
2 index /CharStrings 2 dict dup begin
/.notdef {
	0 500 hsbw
	endchar
	} ND
/A {
	0 500 hsbw
	100 0 rmoveto
	300 0 rlineto
	0 300 rlineto
	closepath
	endchar
	} ND
end
end
readonly put
noaccess put
dup /FontName get exch definefont pop
mark currentfile closefile
)";
  WriteText(dir_ / "font.txt", clear);
  ASSERT_EQ(Shell("t1asm -a font.txt font.pfa").status, 0);
  // Taken after t1asm has run, so the comparison below covers the encrypted bytes as they stood
  // just before the patch.
  const std::string before = ReadText(dir_ / "font.pfa");
  WriteText(dir_ / "vm", "%%VMusage: 054321 054321\n");
  Outcome r = Shell("\"$MEMMEND\" font.pfa <vm");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = ReadText(dir_ / "font.pfa");
  ASSERT_EQ(after.size(), before.size());
  std::string expected = before;
  // The replacement is also 24 characters long, so everything after it keeps its offset, in line
  // with the size check above.
  expected.replace(before.find(kPlaceholder), kPlaceholder.size(), "%%VMusage: 054321 054321");
  EXPECT_EQ(after, expected);

  r = Shell("t1disasm font.pfa");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n%%VMusage: 054321 054321\n"), std::string::npos);
  EXPECT_EQ(r.out.find(kPlaceholder), std::string::npos);
  EXPECT_NE(r.out.find("/A {\n\t0 500 hsbw"), std::string::npos);

  // Single quotes keep the shell away from the PostScript parentheses. `known` leaves a boolean
  // and `=` prints it with a line feed, so `true` must be the whole output.
  r = Shell(
      "gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dNOSAFER -c '(font.pfa) run /Big5Face01 findfont "
      "/CharStrings get /A known ='");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "true\n");
}

}  // namespace
