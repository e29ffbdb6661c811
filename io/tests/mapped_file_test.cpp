#include "io/mapped_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace io {
namespace {

// Bytes loaded and given back, in parts with edges inside pages and out to the file's end, read the
// same as before, and the hints past the end or on an empty file do nothing.
TEST(MappedFile, PartsLoadedAndGivenBackStayReadable) {
  dvi::testing::TempDir dir("mapped");
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::string text(5 * page + 123, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 251);
  dvi::testing::WriteText(dir.File("f"), text);
  dvi::testing::WriteText(dir.File("empty"), "");
  const std::vector<uint8_t> want(text.begin(), text.end());
  struct Part {
    size_t offset, n;
  };
  const Part kParts[] = {
      {0, 1},
      {10, page},
      {page - 1, 2 * page + 2},
      {3 * page, page},
      {4 * page + 5, 10 * page},
      {0, SIZE_MAX},
      {text.size(), 10},
      {text.size() + page, page},
  };
  for (MappedFile::Loading loading : {MappedFile::Loading::kOnDemand, MappedFile::Loading::kAll}) {
    MappedFile f;
    ASSERT_TRUE(f.Open(dir.File("f"), loading));
    ASSERT_EQ(f.bytes().size(), want.size());
    for (const Part& p : kParts) {
      SCOPED_TRACE(std::to_string(p.offset) + " +" + std::to_string(p.n));
      f.Load(p.offset, p.n);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), f.bytes().begin()));
      f.Release(p.offset, p.n);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), f.bytes().begin()));
    }
    MappedFile empty;
    ASSERT_TRUE(empty.Open(dir.File("empty"), loading));
    empty.Load(0, 10);
    empty.Release(0, 10);
    EXPECT_TRUE(empty.bytes().empty());
  }
}

}  // namespace
}  // namespace io
