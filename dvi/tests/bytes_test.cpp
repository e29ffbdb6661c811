#include "dvi/bytes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace dvi {
namespace {

TEST(ByteReader, ReadsBigEndianNumbers) {
  const std::vector<uint8_t> b = {0xFF, 0xFE, 0x80, 0x01, 0x7F, 0x00};
  ByteReader r(b);
  struct Case {
    const char* what;
    int64_t got, want;
  } cases[] = {
      {"uint2", r.uint2(0), 0xFFFE},
      {"int2", r.int2(0), -2},
      {"uint3", r.uint3(1), 0xFE8001},
      {"int3", r.int3(1), 0xFE8001 - 0x1000000},
      {"int3 positive", r.int3(3), 0x017F00},
      {"long4", r.long4(0), static_cast<int32_t>(0xFFFE8001u)},
      {"ulong", r.ulong(0), 0xFFFE8001u},
      {"signed_n 1", r.signed_n(2, 1), -128},
      {"unsigned_n 1", r.unsigned_n(2, 1), 128},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_FALSE(r.failed());
}

TEST(ByteReader, ReadPastEitherEndGivesZeroAndFails) {
  const std::vector<uint8_t> b = {1, 2, 3};
  for (int64_t at : {-1L, 2L, 3L, 1000L, -100000L}) {
    ByteReader r(b);
    EXPECT_EQ(r.uint2(at), 0) << at;
    EXPECT_TRUE(r.failed()) << at;
  }
  ByteReader r(b);
  EXPECT_EQ(r.long4(0), 0);
  EXPECT_TRUE(r.failed());
  r.clear_failure();
  EXPECT_EQ(r.uint3(0), 0x010203u);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.text(1, 5), "");
  EXPECT_TRUE(r.failed());
}

TEST(ByteReader, EmptyBufferHasNothing) {
  ByteReader r;
  EXPECT_FALSE(r.has(0, 1));
  EXPECT_TRUE(r.has(0, 0));
  EXPECT_EQ(r.byte(0), 0);
  EXPECT_TRUE(r.failed());
}

TEST(ByteWriters, RoundTripThroughReaders) {
  uint8_t buf[4];
  long4set(buf, -123456789);
  EXPECT_EQ(ByteReader(std::span<const uint8_t>(buf, 4)).long4(0), -123456789);
  uint3set(buf, 0xABCDEF);
  EXPECT_EQ(ByteReader(std::span<const uint8_t>(buf, 3)).uint3(0), 0xABCDEFu);
  uint2set(buf, 0xBEEF);
  EXPECT_EQ(ByteReader(std::span<const uint8_t>(buf, 2)).uint2(0), 0xBEEF);
}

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
  testing::TempDir dir("readwhole");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  testing::WriteText(dir.File("small"), "12345");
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
  testing::TempDir dir("readwhole");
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
}  // namespace dvi
