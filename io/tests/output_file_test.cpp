#include "io/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace io {
namespace {

const std::vector<uint8_t> kBytes = {'n', 'e', 'w', '\n'};

bool WriteAll(OutputFile& out) { return out.Write(kBytes) && out.Close() && out.Commit(); }

// An output replaces a regular file only once it is whole, and writes into what must not be replaced.
TEST(OutputFile, ReplacesFilesWholeAndWritesSinksInPlace) {
  dvi::testing::TempDir dir("output");
  dvi::testing::WriteText(dir.File("old"), "old\n");
  ASSERT_EQ(::chmod(dir.File("old").c_str(), 0640), 0);
  {
    OutputFile out(dir.File("old"), ".t-");
    ASSERT_TRUE(out.Create());
    EXPECT_FALSE(out.in_place());
    ASSERT_TRUE(out.Write(kBytes));
    EXPECT_EQ(dvi::testing::ReadText(dir.File("old")), "old\n");  // not yet
    ASSERT_TRUE(out.Close());
    ASSERT_TRUE(out.Commit());
  }
  EXPECT_EQ(dvi::testing::ReadText(dir.File("old")), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  {
    // Without a Commit nothing is left behind and the old file stays.
    OutputFile out(dir.File("old"), ".t-");
    ASSERT_TRUE(out.Create());
    ASSERT_TRUE(out.Write({kBytes.data(), 1}));
  }
  EXPECT_EQ(dvi::testing::ReadText(dir.File("old")), "new\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  {
    OutputFile out("/dev/null");
    ASSERT_TRUE(out.Create());
    EXPECT_TRUE(out.in_place());
    EXPECT_TRUE(WriteAll(out));
  }
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  {
    OutputFile out("/dev/full");
    ASSERT_TRUE(out.Create());
    EXPECT_FALSE(out.Write(kBytes));
  }

  std::string error;
  OutputFile folder(dir.path());
  EXPECT_FALSE(folder.Create(&error));
  EXPECT_EQ(error, "Is a directory");
}

// /dev/stdout and /dev/fd/N are descriptors the shell gave: a file it redirected to is written, not
// replaced by a new file, so the redirection still holds what the program writes there.
TEST(OutputFile, WritesTheProcessesOwnDescriptorsInPlace) {
  dvi::testing::TempDir dir("output");
  const std::string file = dir.File("redirected");
  dvi::testing::WriteText(file, "");
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  struct stat before {
  }, after{};
  ASSERT_EQ(::fstat(fd, &before), 0);
  {
    OutputFile out("/dev/fd/" + std::to_string(fd));
    ASSERT_TRUE(out.Create());
    EXPECT_TRUE(out.in_place());
    EXPECT_TRUE(WriteAll(out));
  }
  ::close(fd);
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(dvi::testing::ReadText(file), "new\n");
}

// What was written can be taken back and written again from the start, but not from a sink that was
// written in place.
TEST(OutputFile, RewindsAFileButNotASink) {
  dvi::testing::TempDir dir("output-rewind");
  dvi::testing::WriteText(dir.File("old"), "old\n");
  OutputFile out(dir.File("old"), ".t-");
  ASSERT_TRUE(out.Create());
  const std::vector<uint8_t> first(100000, 'x');
  ASSERT_TRUE(out.Write(first));
  ASSERT_TRUE(out.Rewind());
  EXPECT_TRUE(WriteAll(out));
  EXPECT_EQ(dvi::testing::ReadText(dir.File("old")), "new\n");

  OutputFile sink("/dev/null");
  ASSERT_TRUE(sink.Create());
  ASSERT_TRUE(sink.Write(kBytes));
  EXPECT_FALSE(sink.Rewind());
  EXPECT_TRUE(sink.Close());
}

// Room reserved for an output leaves it holding exactly what was written, however the reservation
// compares with it, and the room it did not use is given back; a sink ignores it.
TEST(OutputFile, ReservedRoomLeavesExactlyWhatWasWritten) {
  dvi::testing::TempDir dir("output-reserve");
  const std::vector<uint8_t> chunk(300000, 'r');
  struct Case {
    const char* name;
    uint64_t reserve;
    int chunks;
    bool rewind;  // a Rewind after the first chunk, then the rest written again
  };
  const Case kCases[] = {
      {"more than written", 64u << 20, 3, false}, {"less than written", 100000, 3, false},
      {"exactly", 3 * chunk.size(), 3, false},    {"nothing written", 1u << 20, 0, false},
      {"before a rewind", 64u << 20, 3, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    OutputFile out(path, ".t-");
    ASSERT_TRUE(out.Create());
    out.Reserve(c.reserve);
    std::string want;
    for (int i = 0; i < c.chunks; ++i) {
      ASSERT_TRUE(out.Write(chunk));
      want.append(chunk.begin(), chunk.end());
      if (c.rewind && i == 0) {
        ASSERT_TRUE(out.Rewind());
        want.clear();
      }
    }
    ASSERT_TRUE(out.Close());
    ASSERT_TRUE(out.Commit());
    EXPECT_TRUE(dvi::testing::ReadText(path) == want) << dvi::testing::ReadText(path).size();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), want.size());
    // The blocks held are about those of the bytes, not those of the reservation.
    EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, want.size() + (1u << 20));
  }

  OutputFile sink("/dev/null");
  ASSERT_TRUE(sink.Create());
  sink.Reserve(1u << 20);
  ASSERT_TRUE(sink.Write(kBytes));
  EXPECT_TRUE(sink.Close());
}

}  // namespace
}  // namespace io
