// The scrivo program as users run it: arguments, messages, exit statuses and the files it leaves, and its
// output typeset by TeX with the project's \a macro.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "big5/trail_escape.h"
#include "dvi/commands.h"
#include "dvi/testing/files.h"
#include "dvi/testing/run.h"
#include "dvi/testing/small_disk.h"
#include "io/whole_file.h"
#include "preprocessor/rewrite.h"

namespace preprocessor {
namespace {

namespace fs = std::filesystem;

const std::string kScrivo = std::string(BIG5_BIN_DIR) + "/scrivo";
const std::string kDone =
    "scrivo.exe have transformed file %s\n  to \nstandard TeX/LaTeX file %s\n\npress <RETURN> to continue...";

std::string Done(const std::string& src, const std::string& dst) {
  std::string s = kDone;
  s.replace(s.find("%s"), 2, src);
  s.replace(s.find("%s"), 2, dst);
  return s;
}

using dvi::testing::Outcome;
using dvi::testing::Quote;
using dvi::testing::ReadText;
using dvi::testing::WriteText;

class ScrivoTest : public ::testing::Test {
 protected:
  // Runs `shell` (a command line in which $SCRIVO is the program) inside the temporary folder.
  Outcome Shell(const std::string& shell) {
    return dvi::testing::RunShell("cd " + Quote(dir_.string()) + " && SCRIVO=" + Quote(kScrivo) + " && { " +
                                  shell + "; }");
  }
  Outcome Scrivo(const std::string& args) { return Shell("\"$SCRIVO\" " + args + " </dev/null"); }

  // The names in a folder (the test's own by default), so that a run that must touch nothing can be
  // checked.
  std::vector<std::string> Listing(const fs::path& dir = {}) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.empty() ? dir_ : dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  dvi::testing::TempDir temp_{"scrivo"};
  fs::path dir_ = temp_.path();
};

TEST_F(ScrivoTest, WrongArgumentCountsGiveUsageAndTouchNothing) {
  WriteText(dir_ / "a.tex", "\xA4\xA4");
  for (const char* args : {"", "a.tex", "a.tex b.tex c.tex", "a.tex b.tex c.tex d.tex"}) {
    Outcome r = Scrivo(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.out, "Usage:  scrivo brevonfile texfile\n\n") << args;
    EXPECT_EQ(r.err, "") << args;
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.tex"}) << args;
  }
}

TEST_F(ScrivoTest, OpenFailuresAreReportedInTheErrorPrintingForm) {
  WriteText(dir_ / "a.tex", "x");
  WriteText(dir_ / "old.tex", "keep me");
  fs::create_directory(dir_ / "d");
  const std::string long_name(200, 'n');
  struct {
    std::string args, err;
  } cases[] = {
      {"missing.tex old.tex", "Can't open file missing.tex: No such file or directory\n"},
      {"d old.tex", "Can't open file d: Is a directory\n"},
      {"a.tex nodir/b.tex", "Can't open file nodir/b.tex: No such file or directory\n"},
      {"a.tex .", "Can't open file .: Is a directory\n"},
      {long_name + " old.tex", "Can't open file " + long_name + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    Outcome r = Scrivo(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    // The source is checked first: an unopenable one leaves the output as it was.
    EXPECT_EQ(ReadText(dir_ / "old.tex"), "keep me") << c.args;
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.tex", "d", "old.tex"}));
}

TEST_F(ScrivoTest, RefusesToWriteOverItsOwnSource) {
  const std::string text = "\xA4\xA4 text";
  WriteText(dir_ / "a.tex", text);
  fs::create_symlink("a.tex", dir_ / "link.tex");
  fs::create_hard_link(dir_ / "a.tex", dir_ / "hard.tex");
  fs::create_directory(dir_ / "sub");
  for (const char* out : {"a.tex", "./a.tex", "link.tex", "hard.tex", "sub/../a.tex"}) {
    Outcome r = Scrivo(std::string("a.tex ") + out);
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(r.out, "") << out;
    EXPECT_EQ(r.err, std::string("Can't open file ") + out + ": it is the source file a.tex\n") << out;
    EXPECT_EQ(ReadText(dir_ / "a.tex"), text) << out;
  }
}

TEST_F(ScrivoTest, ReadAndWriteErrorsEndWithStatusOne) {
  WriteText(dir_ / "a.tex", "\xA4\xA4");
  // Reading a process's memory at offset 0 fails: a source that opens and then cannot be read.
  WriteText(dir_ / "out.tex", "keep me");
  Outcome r = Scrivo("/proc/self/mem out.tex");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't read file /proc/self/mem: Input/output error\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadText(dir_ / "out.tex"), "keep me");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.tex", "out.tex"}));
  if (fs::exists("/dev/full")) {
    r = Scrivo("a.tex /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't write file /dev/full: No space left on device\n");
    EXPECT_EQ(r.out, "");
  }
}

// A full disk must not cut an existing output down to what fitted, nor leave the part written behind,
// also while threads are still rewriting the pieces after the one that failed.
TEST_F(ScrivoTest, AFullDiskLeavesTheOldOutputWhole) {
  const dvi::testing::SmallDisk disk((dir_ / "small").string(), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  std::string source;
  while (source.size() < 3000000) source += "\\section{x} \xA4\xA4\xA5{ text\n";
  WriteText(dir_ / "big.tex", source);
  for (const char* jobs : {"", "--jobs 1 ", "--jobs 8 "}) {
    SCOPED_TRACE(jobs);
    WriteText(dir_ / "small/old.tex", "keep me");
    Outcome r = Scrivo(std::string(jobs) + "big.tex small/old.tex");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't write file small/old.tex: No space left on device\n");
    EXPECT_EQ(r.out, "");
    const std::string kept = ReadText(dir_ / "small/old.tex");
    EXPECT_TRUE(kept == "keep me") << kept.size() << " bytes: " << kept.substr(0, 40);
    EXPECT_EQ(Listing(dir_ / "small"), std::vector<std::string>{"old.tex"});
  }
  // An output that fits still replaces the old one.
  WriteText(dir_ / "a.tex", "\xA4\xA4");
  Outcome r = Scrivo("a.tex small/old.tex");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(dir_ / "small/old.tex"), "\\a\xA4\xA4");
  EXPECT_EQ(Listing(dir_ / "small"), std::vector<std::string>{"old.tex"});
}

// A pipe whose reader goes away in the middle: with SIGPIPE ignored the write fails, and the run ends
// with the reason, however many threads are rewriting.
TEST_F(ScrivoTest, AClosedPipeEndsTheRunWithTheReason) {
  std::string source;
  while (source.size() < 6000000) source += "\\section{x} \xA4\xA4\xA5{ text\n";
  WriteText(dir_ / "big.tex", source);
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  for (const char* jobs : {"--jobs 1 ", "--jobs 8 "}) {
    SCOPED_TRACE(jobs);
    Outcome r =
        Shell(std::string("trap '' PIPE; timeout 10 head -c 1000 pipe >got & timeout 10 \"$SCRIVO\" ") +
              jobs + "big.tex pipe </dev/null; s=$?; wait; exit $s");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't write file pipe: Broken pipe\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadText(dir_ / "got"), RewriteText(source).substr(0, 1000));
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"big.tex", "got", "pipe"}));
}

// Sources of every size around the piece size, with long runs of two-byte characters: every thread count
// writes the single-threaded pass's bytes.
TEST_F(ScrivoTest, EveryThreadCountWritesTheSameBytes) {
  std::string block;
  for (int i = 0; i < 200; ++i) {
    block += "\\par 100% {\\bf x}~\\# ";
    for (int j = 0; j < (i % 50 == 0 ? 5000 : 30); ++j) {
      block += static_cast<char>(0xA4 + j % 80);
      block += "\x40{}~#%\\^_\xA1\xFE"[j % 11];
    }
    block += i % 4 ? "\n" : "";
  }
  struct {
    const char* name;
    size_t bytes;
  } cases[] = {{"within one piece", kPieceBytes - 1},
               {"one piece", kPieceBytes},
               {"a piece and a byte", kPieceBytes + 1},
               {"many pieces", 9 * kPieceBytes + 777}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source;
    while (source.size() < c.bytes) source += block;
    source.resize(c.bytes);
    WriteText(dir_ / "src.tex", source);
    const std::string want = RewriteText(source);
    for (const char* jobs : {"--jobs 1", "--jobs 2", "--jobs 8", ""}) {
      SCOPED_TRACE(jobs);
      Outcome r = Scrivo(std::string(jobs) + " src.tex out.tex");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(ReadText(dir_ / "out.tex") == want);
    }
  }
}

// A device or a pipe as the output is written as it is, never replaced by a file.
TEST_F(ScrivoTest, WritesIntoDevicesAndPipesInPlace) {
  WriteText(dir_ / "a.tex", "x\xA4{");
  Outcome r = Scrivo("a.tex /dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Done("a.tex", "/dev/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // Each side gives up after a while, so a program that replaced the pipe would fail the test, not hang it.
  r = Shell("timeout 10 cat pipe >got & timeout 10 \"$SCRIVO\" a.tex pipe </dev/null; s=$?; wait; exit $s");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Done("a.tex", "pipe"));
  EXPECT_EQ(ReadText(dir_ / "got"),
            "x\\a\xA4"
            "1");
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.tex", "got", "pipe"}));
}

TEST_F(ScrivoTest, TransformsFilesAndEndsWithoutAPauseOffATerminal) {
  struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"empty.tex", "", ""},
      {"ascii.tex", "\\def\\x{~#%^_}\n% comment\n", "\\def\\x{~#%^_}\n% comment\n"},
      {"mixed.tex", "Page \xA4\xA4\xA5{\x80\x41\xB1\\\r\n\xA4\n",
       "Page \\a\xA4\xA4\\a\xA5"
       "1\x80\x41\\a\xB1"
       "6\r\n\\a\xA4\n"},
      {"cut.tex", "ab\xA4", "ab\\a\xA4"},
  };
  for (const auto& c : cases) {
    WriteText(dir_ / c.name, c.in);
    WriteText(dir_ / "out.tex", "old text that must go");
    Outcome r = Scrivo(std::string(c.name) + " out.tex");
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, Done(c.name, "out.tex")) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(ReadText(dir_ / "out.tex"), c.out) << c.name;
  }
}

TEST_F(ScrivoTest, LeavesStandardInputUnreadWhenItIsNoTerminal) {
  WriteText(dir_ / "a.tex", "\xA4\xA4");
  WriteText(dir_ / "answers", "first line\nsecond line\n");
  Outcome r = Shell("{ \"$SCRIVO\" a.tex b.tex; echo \"<$?>\"; cat; } <answers");
  EXPECT_EQ(r.out, Done("a.tex", "b.tex") + "<0>\nfirst line\nsecond line\n");
  EXPECT_EQ(ReadText(dir_ / "b.tex"), "\\a\xA4\xA4");
}

// The bytes of every two-byte character must reach TeX's \special unchanged apart from the escape, and
// the converter's unescape must give the second byte back.
TEST_F(ScrivoTest, TeXReadsEveryCharacterBackFromTheMarkers) {
  std::vector<std::pair<uint8_t, uint8_t>> chars;
  for (int t : {0x23, 0x25}) chars.emplace_back(0xA1, t);
  for (int t = 0x40; t <= 0x7E; ++t) chars.emplace_back(0xA4, t);
  for (int t : {0xA1, 0xC8, 0xFE}) chars.emplace_back(0xF9, t);
  std::string source = "\\input big5mark\n\\bigfivenatural\n";
  for (size_t i = 0; i < chars.size(); ++i) {
    source += static_cast<char>(chars[i].first);
    source += static_cast<char>(chars[i].second);
    source += i % 10 == 9 ? "\n" : " ";
  }
  source += "\n\\bye\n";
  WriteText(dir_ / "doc.brv", source);
  Outcome r = Scrivo("doc.brv doc.tex");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Shell("TEXINPUTS='" + std::string(BIG5_SOURCE_DIR) + "/tex:' tex -8bit -interaction=batchmode doc.tex");
  ASSERT_EQ(r.status, 0) << ReadText(dir_ / "doc.log");

  std::vector<uint8_t> dvi_bytes;
  ASSERT_TRUE(io::ReadWholeFile((dir_ / "doc.dvi").string(), dvi_bytes));
  dvi::ByteReader dvi(dvi_bytes);
  std::vector<std::pair<uint8_t, uint8_t>> specials;
  dvi::Command cmd;
  for (int64_t at = 0; dvi::DecodeCommand(dvi, at, cmd) && cmd.kind != dvi::Kind::Post; at += cmd.length) {
    if (cmd.kind != dvi::Kind::Xxx) continue;
    ASSERT_EQ(cmd.payload_length, 2);
    const uint8_t lead = dvi.byte(cmd.payload), trail = dvi.byte(cmd.payload + 1);
    EXPECT_GE(trail, 0x21);  // an escaped byte is never one TeX would drop or treat specially
    specials.emplace_back(lead, big5::UnescapeTrail(trail));
  }
  EXPECT_EQ(specials, chars);
}

}  // namespace
}  // namespace preprocessor
