// The check and the decoder on DVI files made by TeX at build time, compared with dvitype's reading.
#include <gtest/gtest.h>

#include <regex>

#include "dvi/commands.h"
#include "dvi/pages.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/run.h"
#include "dvi/tests/check_client.h"
#include "io/whole_file.h"

namespace dvi {
namespace {

using dvi::testing::Fixture;
constexpr char kFixtureSet[] = "dvi_fixtures";

std::string RunCommand(const std::string& command) { return testing::ShellOutput(command); }

// The parameter is a file name within the fixture set.
class TexFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(TexFiles, PassTheCheckAsDvitypeReadsThem) {
  const std::string path = Fixture(kFixtureSet, GetParam());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(io::ReadWholeFile(path, bytes)) << path;
  DviValues v;
  testing::RecordingClient client;
  // One pass fills both v and the client's font list; the comparisons with the listing below draw
  // on both.
  ASSERT_EQ(testing::CheckMessage(bytes, &v, &client), "");
  std::vector<int32_t> table;
  std::string error;
  ASSERT_TRUE(BuildPageTable(ByteReader(bytes), v, table, error)) << error;
  ASSERT_TRUE(WalkBackPointers(ByteReader(bytes), v, error)) << error;

  const std::string listing = RunCommand("dvitype " + path);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(listing, m, std::regex(R"(Postamble starts at byte (\d+)\.)")));
  EXPECT_EQ(std::stol(m[1]), v.postloc);
  ASSERT_TRUE(std::regex_search(
      listing, m, std::regex(R"(maxv=(-?\d+), maxh=(-?\d+), maxstackdepth=(\d+), totalpages=(\d+))")));
  // dvitype prints the vertical extent first, so group 1 belongs to maxhd and group 2 to maxwidth.
  EXPECT_EQ(std::stol(m[1]), v.maxhd);
  EXPECT_EQ(std::stol(m[2]), v.maxwidth);
  EXPECT_EQ(std::stol(m[3]), v.stackdepth);
  EXPECT_EQ(std::stol(m[4]), v.pagecount);
  // Font 7 named cmr10 at size 655360 must appear as "Font 7: cmr10---loaded at size 655360",
  // which ties number, name and size together in one match.
  for (const FontDef& f : client.fonts) {
    EXPECT_NE(listing.find("Font " + std::to_string(f.fontn) + ": " + f.name + "---loaded at size " +
                           std::to_string(f.atsize)),
              std::string::npos)
        << f.name;
  }
  EXPECT_EQ(listing.find("error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TexFiles, ::testing::Values("plainstory.dvi", "chinese.dvi"));

// Walks every page with the decoder and collects the markers: M, an optional move, a two-byte xxx1.
TEST(TexFiles, ChineseDocumentHasMarkersOfBothForms) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(io::ReadWholeFile(Fixture(kFixtureSet, "chinese.dvi"), bytes));
  ByteReader r(bytes);
  DviValues v;
  ASSERT_EQ(testing::CheckMessage(bytes, &v), "");
  std::vector<int32_t> table;
  std::string error;
  ASSERT_TRUE(BuildPageTable(r, v, table, error));

  std::vector<std::string> payloads;
  int with_move = 0, without_move = 0;
  for (int page = 0; page < v.pagecount; ++page) {
    std::vector<Command> cmds;
    // A page ends where the next table entry begins. For the last page that entry is postloc, so
    // page + 1 stays in range. Decoding must land on the boundary with an eop as the last command,
    // so this document may have nothing between its pages.
    for (int64_t at = table[page]; at < table[page + 1];) {
      Command c;
      ASSERT_TRUE(DecodeCommand(r, at, c)) << at;
      ASSERT_NE(c.kind, Kind::Undefined);
      cmds.push_back(c);
      at += c.length;
    }
    EXPECT_EQ(cmds.front().kind, Kind::Bop);
    EXPECT_EQ(cmds.back().kind, Kind::Eop);
    // Stopping one short of the end guarantees that cmds[i + 1] exists for the look at a move.
    for (size_t i = 0; i + 1 < cmds.size(); ++i) {
      if (cmds[i].kind != Kind::SetChar || cmds[i].value != 'M') continue;
      size_t j = i + 1;
      // Only horizontal moves count as the optional move; any other command after the M has to be
      // the special itself.
      bool move = cmds[j].kind == Kind::Right || cmds[j].kind == Kind::W || cmds[j].kind == Kind::X;
      if (move) ++j;
      // Skipping a move may have carried j past the last command, so the range is tested again
      // before the access. An M without a two-byte xxx1 behind it is taken as an ordinary letter
      // and passed over.
      if (j < cmds.size() && cmds[j].op == xxx1 && cmds[j].payload_length == 2) {
        payloads.push_back(r.text(cmds[j].payload, 2));
        ++(move ? with_move : without_move);
      }
    }
  }
  // Both counters must be above zero, otherwise the document would exercise just one of the two
  // marker forms.
  EXPECT_GT(with_move, 0);
  EXPECT_GT(without_move, 0);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(payloads[0], "\xA4\xA4");  // the first character of the document
  // Escaped trail bytes arrive as digits.
  EXPECT_NE(std::find(payloads.begin(), payloads.end(),
                      "\xA1"
                      "1"),
            payloads.end());
  // The literal is split because a hex escape swallows every hex digit after it: written in one
  // piece, the 6 would become part of the escape instead of a character of its own.
  EXPECT_NE(std::find(payloads.begin(), payloads.end(),
                      "\xA4"
                      "6"),
            payloads.end());
}

}  // namespace
}  // namespace dvi
