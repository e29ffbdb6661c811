/*
 * Tests the configuration helpers from the bottom up: splitting text into lines and words with
 * fixed limits, reading numbers from words, loading a file with a size limit, and joining paths.
 * The line tests go through ReadAll, which collects all reads of a text; the file tests make real
 * files, a FIFO and a folder in a temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dvi/config_line.h"
#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace dvi {
namespace {

std::vector<std::vector<std::string>> ReadAll(std::string_view text) {
  ConfigLineReader reader(text);
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> words;
  while (reader.Next(words)) lines.push_back(words);
  return lines;
}

using Lines = std::vector<std::vector<std::string>>;

TEST(ConfigLineReader, SplitsLinesIntoWords) {
  // An empty line counts as a line without words, the carriage return is no part of a word, and
  // the last line needs no line end. Text with no characters at all gives no lines.
  EXPECT_EQ(ReadAll("screendpi 96\n\npapersize\t8.27  11.69\r\nlast"),
            (Lines{{"screendpi", "96"}, {}, {"papersize", "8.27", "11.69"}, {"last"}}));
  EXPECT_EQ(ReadAll(""), Lines{});
}

TEST(ConfigLineReader, KeepsAtMostSixWords) {
  // The seventh and eighth words are dropped and do not come back as a line of their own.
  EXPECT_EQ(ReadAll("a b c d e f g h\n"), (Lines{{"a", "b", "c", "d", "e", "f"}}));
}

TEST(ConfigLineReader, CutsWordsAt29Characters) {
  // The 11 characters over the limit are dropped, so "next" is still the word after it.
  const std::string longword(40, 'x');
  Lines lines = ReadAll("pkdir " + longword + " next\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (std::vector<std::string>{"pkdir", std::string(29, 'x'), "next"}));
  // The last word has exactly 29 characters, which shows that WasCut tells a full word from a
  // shortened one.
  const std::string text = "a " + longword + " " + std::string(29, 'y') + "\n";
  ConfigLineReader reader(text);
  std::vector<std::string> words;
  ASSERT_TRUE(reader.Next(words));
  EXPECT_FALSE(reader.WasCut(0));
  EXPECT_TRUE(reader.WasCut(1));
  EXPECT_FALSE(reader.WasCut(2));
}

TEST(ConfigLineReader, TakesLongLinesAsSeveralReadsOf99) {
  // 99 characters end the first read; the rest of the line is a read of its own.
  std::string line = "hoff " + std::string(94, 'y') + "voff 2\n";
  // "hoff " and the 94 letters make 99, so "voff" begins the second read although no line end
  // comes before it.
  Lines lines = ReadAll(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][0], "hoff");
  EXPECT_EQ(lines[1], (std::vector<std::string>{"voff", "2"}));
  // Exactly 99 characters and the line end: the line end is a read of its own, an empty line.
  EXPECT_EQ(ReadAll(std::string(99, 'z') + "\n").size(), 2u);
}

TEST(ReadNumbers, FollowsScanfPrefixRules) {
  struct Case {
    const char* word;
    bool ok;
    double value;
  } cases[] = {{"96", true, 96}, {"1.2", true, 1.2}, {"-3e1", true, -30}, {"7x", true, 7},
               {"x7", false, 5}, {"", false, 5},     {".5", true, 0.5}};
  for (const Case& c : cases) {
    // 5 is a mark: a word with no number at its start must leave the variable as it was, while
    // "7x" gives 7 and ignores the rest.
    double v = 5;
    EXPECT_EQ(ReadDouble(c.word, v), c.ok) << c.word;
    EXPECT_DOUBLE_EQ(v, c.value) << c.word;
  }
  long l = 9;
  EXPECT_TRUE(ReadLong("655360", l));
  EXPECT_EQ(l, 655360);
  EXPECT_TRUE(ReadLong("99999999999", l));
  // A number too large for 32 bits stops at the largest one, and the failed read of "ten" then
  // leaves that value in place.
  EXPECT_EQ(l, 2147483647);
  EXPECT_FALSE(ReadLong("ten", l));
  EXPECT_EQ(l, 2147483647);
}

// A configuration file is a regular file of at most 1 MiB, read whole; anything else is refused before
// a byte of it is read, with the reason, and a name that leads to no file is told apart.
TEST(ReadConfigFile, ReadsOnlyABoundedRegularFile) {
  testing::TempDir dir("config-file");
  // Opening a FIFO for reading normally waits for a writer, so a reader that just opened it would
  // hang the test.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  testing::WriteText(dir.File("at-limit"), "tfmdir /tfm/\n");
  // truncate makes the file longer with zero bytes, so the 13 bytes of text grow to exactly the
  // limit; the other file is one byte over it.
  ASSERT_EQ(::truncate(dir.File("at-limit").c_str(), kConfigFileLimit), 0);
  testing::WriteText(dir.File("over-limit"), "");
  ASSERT_EQ(::truncate(dir.File("over-limit").c_str(), kConfigFileLimit + 1), 0);
  struct Case {
    const char* what;
    std::string path;
    bool ok;
    // Set both when the name itself does not exist and when a part of the path before it is no
    // folder.
    bool missing;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"small file", dir.File("at-limit"), true, false, ""},
      {"no such file", dir.File("none"), false, true, "No such file or directory"},
      {"a file on the way", dir.File("at-limit") + "/x", false, true, "Not a directory"},
      {"endless device", "/dev/zero", false, false, "not a regular file"},
      {"FIFO with no writer", dir.File("fifo"), false, false, "not a regular file"},
      {"folder", dir.path(), false, false, "Is a directory"},
      {"over the limit", dir.File("over-limit"), false, false, "file too large (more than 1048576 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with text in it, so that the size check below would catch a read that appended
    // instead of replacing.
    std::string text = "before";
    ConfigFileError error;
    EXPECT_EQ(ReadConfigFile(c.path, text, &error), c.ok);
    EXPECT_EQ(error.missing, c.missing);
    EXPECT_EQ(error.reason, c.reason);
    if (c.ok) {
      EXPECT_EQ(text.size(), kConfigFileLimit);
      EXPECT_TRUE(text.starts_with("tfmdir /tfm/\n\0"));
    }
  }
  // Callers that need no reason.
  std::string text;
  EXPECT_FALSE(ReadConfigFile("/dev/zero", text));
}

// A slash already at the end is not doubled, and an empty folder adds none, which keeps the name
// relative.
TEST(JoinPath, AddsOneSeparator) {
  EXPECT_EQ(JoinPath("/usr/tfm", "cmr10.tfm"), "/usr/tfm/cmr10.tfm");
  EXPECT_EQ(JoinPath("/usr/tfm/", "cmr10.tfm"), "/usr/tfm/cmr10.tfm");
  EXPECT_EQ(JoinPath("", "cmr10.tfm"), "cmr10.tfm");
}

}  // namespace
}  // namespace dvi
