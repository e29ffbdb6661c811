/*
 * Builds small DVI files in memory, has the message check derive their DviValues, and gives the
 * same bytes and values to BuildPageTable and WalkBackPointers. A good table lists the bop offsets
 * in page order, then postloc and postpostloc. The chain cases damage a back pointer or the page
 * count and compare the error text of both walks.
 */
#include "dvi/pages.h"

#include <gtest/gtest.h>

#include "dvi/testing/dvi_writer.h"
#include "dvi/tests/check_client.h"

namespace dvi {
namespace {

using testing::DviWriter;

DviWriter Pages(int n) {
  DviWriter w;
  for (int i = 0; i < n; ++i) {
    w.BeginPage();
    w.SetChar('x');
    w.EndPage();
  }
  return w;
}

struct Checked {
  std::vector<uint8_t> bytes;
  DviValues v;
};

Checked Check(std::vector<uint8_t> bytes) {
  // The bytes are moved in before the check runs, so v describes the copy that is returned with
  // it. EXPECT is used because ASSERT needs a function returning void.
  Checked c{std::move(bytes), {}};
  EXPECT_EQ(testing::CheckMessage(c.bytes, &c.v), "");
  return c;
}

// Callers pass a bop offset plus 41 to reach the back pointer: the opcode byte and ten four-byte
// counts come before it. Four bytes must exist at `at`.
void SetLong(std::vector<uint8_t>& b, int32_t at, int32_t value) { long4set(b.data() + at, value); }

TEST(PageTable, OnePage) {
  DviWriter w = Pages(1);
  Checked c = Check(w.Bytes());
  std::vector<int32_t> table;
  std::string error;
  ASSERT_TRUE(BuildPageTable(ByteReader(c.bytes), c.v, table, error)) << error;
  EXPECT_EQ(table, (std::vector<int32_t>{w.bops()[0], w.postloc(), w.postpostloc()}));
}

TEST(PageTable, ThreePagesAndNoPages) {
  DviWriter w = Pages(3);
  Checked c = Check(w.Bytes());
  std::vector<int32_t> table;
  std::string error;
  ASSERT_TRUE(BuildPageTable(ByteReader(c.bytes), c.v, table, error)) << error;
  EXPECT_EQ(table,
            (std::vector<int32_t>{w.bops()[0], w.bops()[1], w.bops()[2], w.postloc(), w.postpostloc()}));

  DviWriter none;
  Checked e = Check(none.Bytes());
  // The table still holds five entries from the three-page file, so a size of 2 also shows that
  // old entries are dropped.
  ASSERT_TRUE(BuildPageTable(ByteReader(e.bytes), e.v, table, error)) << error;
  EXPECT_EQ(table.size(), 2u);
}

struct ChainCase {
  const char* what;
  int pages;
  std::function<void(std::vector<uint8_t>&, const DviWriter&)> patch;
  std::optional<int> pagecount;
  const char* viewer;
  const char* converter;
};

TEST(PageChain, BothWalksReportBrokenChains) {
  // Pages are numbered down from the count. With two pages and a count of 3, the bops are taken as
  // pages 2 and 1, and the -1 turns up where page 0 is expected.
  const ChainCase cases[] = {
      {"good", 3, nullptr, {}, "", ""},
      {"page 2 points into page 1",
       3,
       [](auto& b, const DviWriter& w) { SetLong(b, w.bops()[2] + 41, w.bops()[1] + 3); },
       {},
       "bop error at page 1",
       "bop error at page 1"},
      {"first pointer not -1",
       2,
       [](auto& b, const DviWriter& w) { SetLong(b, w.bops()[0] + 41, -5); },
       {},
       "-1 error at page -1",
       "prevloc error"},
      {"pointer goes forward",
       2,
       [](auto& b, const DviWriter& w) { SetLong(b, w.bops()[1] + 41, w.bops()[1]); },
       {},
       "bop error at page 0",
       "prevloc error"},
      {"count one higher", 2, nullptr, 3, "bop error at page 0", "prevloc error"},
      {"count one lower", 3, nullptr, 2, "-1 error at page -1", "prevloc error"},
      {"negative count", 2, nullptr, -1002, "bad page count -1002", "prevloc error"},
      {"pointer outside the file",
       2,
       [](auto& b, const DviWriter& w) { SetLong(b, w.bops()[1] + 41, 0x7FFFFFF0); },
       {},
       "bop error at page 0",
       "prevloc error"},
  };
  for (const ChainCase& c : cases) {
    DviWriter w = Pages(c.pages);
    DviWriter::Finish f;
    f.pagecount = c.pagecount;
    std::vector<uint8_t> bytes = w.Bytes(f);
    // Patching comes after Bytes because it overwrites finished bytes at the offsets w recorded;
    // the count-only cases have no patch.
    if (c.patch) c.patch(bytes, w);
    // Even the broken chains are expected to pass the message check, so reporting them falls to
    // the two walks.
    Checked k = Check(bytes);
    std::vector<int32_t> table;
    std::string error;
    bool ok = BuildPageTable(ByteReader(k.bytes), k.v, table, error);
    EXPECT_EQ(ok ? "" : error, c.viewer) << c.what;
    if (!ok) {
      EXPECT_TRUE(table.empty()) << c.what;
    }
    error.clear();
    ok = WalkBackPointers(ByteReader(k.bytes), k.v, error);
    EXPECT_EQ(ok ? "" : error, c.converter) << c.what;
  }
}

}  // namespace
}  // namespace dvi
