// The filling of `vmline` and the scan for the line to patch, on files that cross the scan's blocks.
#include "vmpatch/vmpatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vmpatch {
namespace {

// `vmline` is the expected text, always 24 characters. `empty` is kept apart from it because an
// all-blank result can come from no input or from a real blank.
struct LineCase {
  const char* name;
  std::string input;
  std::string vmline;
  bool empty;
};

// GoogleTest finds this by argument-dependent lookup and then prints the case's name in failures
// instead of the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class Filling : public ::testing::TestWithParam<LineCase> {};

// Uses the overload that reads from a string, which shares its padding with the one for streams.
// "Nothing" and "OneBlank" give the same 24 blanks, and only `empty` tells them apart.
TEST_P(Filling, GivesTheBlankPaddedLine) {
  const Vmline v = ReadVmline(GetParam().input);
  // Building the string from a bare pointer relies on the terminator after the 24th character; a
  // missing one would show up as extra text.
  EXPECT_EQ(std::string(v.text.data()), GetParam().vmline);
  EXPECT_EQ(v.empty, GetParam().empty);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, Filling,
    ::testing::Values(
        LineCase{"Exact", "%%VMusage: 123456 654321\n", "%%VMusage: 123456 654321", false},
        LineCase{"TwentyTwo", "%%VMusage: 12345 54321\n", "%%VMusage: 12345 54321  ", false},
        LineCase{"LongerIsCut", "%%VMusage: 1234567 7654321\n", "%%VMusage: 1234567 76543", false},
        LineCase{"NoLineEnd", "%%VMusage: 1 2", "%%VMusage: 1 2          ", false},
        LineCase{"OnlyFirstLine", "ab\n%%VMusage: 1 2\n", "ab                      ", false},
        LineCase{"InnerBlanksKept", "a  b   \n", "a  b                    ", false},
        LineCase{"CarriageReturnIsText", "abc\r\n", "abc\r                    ", false},
        LineCase{"Nothing", "", "                        ", true},
        LineCase{"EmptyLine", "\nnext\n", "                        ", true},
        LineCase{"OneBlank", " \n", "                        ", false}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });
// clang-format on

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Gives null when no temporary file can be made, so callers assert on the result first. The stream
// is left at its end, which does no harm because the scan seeks to the start itself. Closing the
// stream also deletes the file.
File FileWith(const std::string& bytes) {
  File f(std::tmpfile(), std::fclose);
  if (f) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  return f;
}

std::string Contents(std::FILE* f) {
  std::string s;
  // Besides going back to the start, this is the repositioning that C requires between writing to
  // a stream and reading from it.
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// `at` is the byte offset of the line's first `%`, and `length` leaves out the line end, `\r`
// included. In "ThirdLine", `%!PS\n` is 5 bytes and `%%Date\n` is 7, so the match is at 12. Both
// are 0 and go unchecked when nothing is found.
struct ScanCase {
  const char* name;
  std::string file;
  bool found;
  int64_t at, length;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class Scanning : public ::testing::TestWithParam<ScanCase> {};

// The same answer for every block size, so a match or a line end split between reads is still seen.
TEST_P(Scanning, FindsTheFirstLineWhateverTheBlocks) {
  const ScanCase& c = GetParam();
  File f = FileWith(c.file);
  ASSERT_TRUE(f);
  // One file serves all the sizes, since each scan starts over from offset 0. With blocks of 1
  // every character arrives in a read of its own, so the match has to be carried across reads.
  for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{64}, kScanBlock}) {
    VmusageLine line;
    // True means that the file could be read to the end of the search; a file without the line
    // gives true as well.
    ASSERT_TRUE(FindVmusageLine(f.get(), line, block));
    EXPECT_EQ(line.found, c.found) << block;
    if (!c.found) continue;
    EXPECT_EQ(line.at, c.at) << block;
    EXPECT_EQ(line.length, c.length) << block;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Files, Scanning,
    ::testing::Values(
        ScanCase{"ThirdLine", "%!PS\n%%Date\n%%VMusage: 030000 030000\nrest\n", true, 12, 24},
        ScanCase{"FirstLineNeverMatches", "%%VMusage: 030000 030000\nrest\n", false, 0, 0},
        ScanCase{"CrLf", "%!PS\r\n%%VMusage: 030000 030000\r\nrest\r\n", true, 6, 24},
        ScanCase{"AfterEmptyLine", "%!PS\n\n%%VMusage: 030000 030000\n", true, 6, 24},
        ScanCase{"FiveCharactersSuffice", "%!PS\n%%VMuX\n", true, 5, 6},
        ScanCase{"CaseMatters", "%!PS\n%%vmusage: 030000 030000\n", false, 0, 0},
        ScanCase{"NotAtLineStart", "%!PS\n %%VMusage: 030000 030000\n", false, 0, 0},
        ScanCase{"ThreePercentSigns", "%!PS\n%%%VMusage: 030000 030000\n", false, 0, 0},
        ScanCase{"FirstOfTwo", "%!PS\n%%VMusage: 1 1\n%%VMusage: 030000 030000\n", true, 5, 14},
        ScanCase{"AtTheEndWithoutLineEnd", "%!PS\n%%VMusage: 030000 030000", true, 5, 24},
        ScanCase{"Shorter", "%!PS\n%%VMusage: 30000 30000\nnext\n", true, 5, 22},
        ScanCase{"Longer", "%!PS\n%%VMusage: 0300000 0300000\n", true, 5, 26},
        ScanCase{"Empty", "", false, 0, 0}),
    [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.name); });
// clang-format on

TEST(Patch, WritesOverTheLineOnlyWhenItHoldsTwentyFourCharacters) {
  const Vmline v = ReadVmline("%%VMusage: 111111 222222\n");
  // A file of some hundred kilobytes, with the line where the scan's blocks meet.
  std::string head = "%!PS-AdobeFont-1.0: Big5Face01 001.000\n";
  while (head.size() < kScanBlock - 3) head += "% filler line\n";
  // The `\r` checks that a line end of two characters does not count towards the 24. The second
  // %%VMusage line has the right length too, but must stay unpatched even when the first is
  // refused.
  const std::string tail = "\r\neexec part\n%%VMusage: 030000 030000\n" + std::string(100000, 'f');
  struct {
    std::string old_line, new_line;
    PatchResult result;
  } cases[] = {
      {"%%VMusage: 030000 030000", "%%VMusage: 111111 222222", PatchResult::kPatched},
      {"%%VMusage: 30000 30000", "%%VMusage: 30000 30000", PatchResult::kOtherLength},
      {"%%VMusage: 0300000 0300000", "%%VMusage: 0300000 0300000", PatchResult::kOtherLength},
      {"%%VMusage", "%%VMusage", PatchResult::kOtherLength},
  };
  // For a refused line `new_line` repeats `old_line`, so one comparison of the whole file serves
  // both outcomes.
  for (const auto& c : cases) {
    File f = FileWith(head + c.old_line + tail);
    ASSERT_TRUE(f);
    VmusageLine line;
    EXPECT_EQ(Patch(f.get(), v, line), c.result) << c.old_line;
    // Position and length are filled in on a refusal too; the program's message about the length
    // depends on that.
    EXPECT_EQ(line.at, static_cast<int64_t>(head.size())) << c.old_line;
    EXPECT_EQ(line.length, static_cast<int64_t>(c.old_line.size())) << c.old_line;
    EXPECT_EQ(Contents(f.get()), head + c.new_line + tail) << c.old_line;
  }
  File none = FileWith("%!PS\nno such line\n");
  VmusageLine line;
  EXPECT_EQ(Patch(none.get(), v, line), PatchResult::kNotFound);
  EXPECT_EQ(Contents(none.get()), "%!PS\nno such line\n");
}

}  // namespace
}  // namespace vmpatch
