#include "dvi/config_line.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(ReadAll("screendpi 96\n\npapersize\t8.27  11.69\r\nlast"),
            (Lines{{"screendpi", "96"}, {}, {"papersize", "8.27", "11.69"}, {"last"}}));
  EXPECT_EQ(ReadAll(""), Lines{});
}

TEST(ConfigLineReader, KeepsAtMostSixWords) {
  EXPECT_EQ(ReadAll("a b c d e f g h\n"), (Lines{{"a", "b", "c", "d", "e", "f"}}));
}

TEST(ConfigLineReader, CutsWordsAt29Characters) {
  const std::string longword(40, 'x');
  Lines lines = ReadAll("pkdir " + longword + " next\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (std::vector<std::string>{"pkdir", std::string(29, 'x'), "next"}));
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
               {"x7", false, 5}, {"", false, 5}, {".5", true, 0.5}};
  for (const Case& c : cases) {
    double v = 5;
    EXPECT_EQ(ReadDouble(c.word, v), c.ok) << c.word;
    EXPECT_DOUBLE_EQ(v, c.value) << c.word;
  }
  long l = 9;
  EXPECT_TRUE(ReadLong("655360", l));
  EXPECT_EQ(l, 655360);
  EXPECT_TRUE(ReadLong("99999999999", l));
  EXPECT_EQ(l, 2147483647);
  EXPECT_FALSE(ReadLong("ten", l));
  EXPECT_EQ(l, 2147483647);
}

TEST(JoinPath, AddsOneSeparator) {
  EXPECT_EQ(JoinPath("/usr/tfm", "cmr10.tfm"), "/usr/tfm/cmr10.tfm");
  EXPECT_EQ(JoinPath("/usr/tfm/", "cmr10.tfm"), "/usr/tfm/cmr10.tfm");
  EXPECT_EQ(JoinPath("", "cmr10.tfm"), "cmr10.tfm");
}

}  // namespace
}  // namespace dvi
