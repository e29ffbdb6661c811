#include "io/whole_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace io {
namespace {

TEST(ReadWholeFile, MissingFileGivesReason) {
  std::vector<uint8_t> out = {1};
  std::string error;
  EXPECT_FALSE(ReadWholeFile("/nonexistent/dir/file.dvi", out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(error.empty());
}

// Inputs that are not a file of known size are refused before anything is read; each would otherwise
// be read without end (a device), hang (a FIFO with no writer) or take all memory.
TEST(ReadWholeFile, RefusesWhatIsNotABoundedRegularFile) {
  dvi::testing::TempDir dir("readwhole");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  dvi::testing::WriteText(dir.File("small"), "12345");
  struct Case {
    const char* what;
    std::string path;
    uint64_t limit;
    const char* reason;
  } cases[] = {
      {"endless device", "/dev/zero", kMaxFileSize, "not a regular file"},
      {"FIFO with no writer", dir.File("fifo"), kMaxFileSize, "not a regular file"},
      {"folder", dir.path(), kMaxFileSize, "Is a directory"},
      {"over the limit", dir.File("small"), 4, "file too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out = {1};
    std::string error;
    EXPECT_FALSE(ReadWholeFile(c.path, out, &error, c.limit));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(error, c.reason);
  }
  std::vector<uint8_t> out;
  ASSERT_TRUE(ReadWholeFile(dir.File("small"), out, nullptr, 5));
  EXPECT_EQ(std::string(out.begin(), out.end()), "12345");
}

// A sparse file of 4 GiB is refused from its size, within a second and without reading it.
TEST(ReadWholeFile, RefusesHugeSparseFileAtOnce) {
  dvi::testing::TempDir dir("readwhole");
  const std::string path = dir.File("huge.dvi");
  { std::ofstream(path) << ""; }
  ASSERT_EQ(::truncate(path.c_str(), int64_t{4} << 30), 0);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(ReadWholeFile(path, out, &error));
  EXPECT_EQ(error, "file too large");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024);  // kilobytes
}

}  // namespace
}  // namespace io
