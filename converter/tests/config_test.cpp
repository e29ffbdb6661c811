// Tessaro's configuration: which lines count, the order of the map entries and the default entry.
#include "converter/config.h"

#include <gtest/gtest.h>

namespace converter {
namespace {

// Each case feeds one configuration text to ReadTessaroConfig and compares the map table, its
// count and the folder name with expected values. Entries copies the table into Entry values,
// whose defaulted equality lets whole vectors be compared, so a wrong order fails as surely as a
// wrong value.
struct Entry {
  std::string prefix, facename;
  int32_t designsize;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const TessaroConfig& c) {
  std::vector<Entry> out;
  for (const map& m : c.maparray) out.push_back({m.prefix, m.facename, m.designsize});
  return out;
}

struct Case {
  const char* name;
  const char* text;
  std::vector<Entry> maps;  // the default entry last
  std::string tfmdir;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Case; failures then show the case's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Configs : public ::testing::TestWithParam<Case> {};

TEST_P(Configs, GiveTheirMapTableAndTfmdir) {
  const Case& k = GetParam();
  const TessaroConfig c = ReadTessaroConfig(k.text);
  EXPECT_EQ(Entries(c), k.maps);
  // mapcount leaves out the default entry: "Example" has three entries and expects 2, while
  // "NoKeys" has the default alone and expects 0.
  EXPECT_EQ(c.mapcount, static_cast<int>(k.maps.size()) - 1);
  EXPECT_EQ(c.tfmdir, k.tfmdir);
}

// The lambda at the end turns each case's name into part of the test's name, so names must be
// unique and hold letters, digits or underscores, with no spaces.
INSTANTIATE_TEST_SUITE_P(
    Lines, Configs,
    ::testing::Values(
        Case{"Example",
             "tfmdir /usr/tex/tfm/\necmap cmr mingrel 655360\necmap cmbx heavy 655360\n"
             "defaultchinese light 786432\n",
             {{"cmr", "mingrel", 655360}, {"cmbx", "heavy", 655360}, {"", "light", 786432}},
             "/usr/tex/tfm/"},
        Case{"NoKeys", "printerdpi 300\nscreendpi 96\npkdir /pk/dpi$d\n\n", {{"", "mingrel", 655360}}, ""},
        Case{"ShortLinesIgnored",
             "ecmap cmr face\ndefaultchinese light\ntfmdir\necmap cmbx heavy 700000\n",
             {{"cmbx", "heavy", 700000}, {"", "mingrel", 655360}},
             ""},
        Case{"LastDefaultAndTfmdirWin",
             "defaultchinese a 1\ntfmdir /x/\necmap cmr f 2\ndefaultchinese b 3\ntfmdir /y/\n",
             {{"cmr", "f", 2}, {"", "b", 3}},
             "/y/"},
        Case{"KeysAreCaseSensitive",
             "ECMAP cmr f 2\nTfmdir /x/\nDefaultChinese b 3\n",
             {{"", "mingrel", 655360}},
             ""},
        Case{"BadNumbers",
             "defaultchinese light pt12\necmap cmr face ten\n",
             {{"cmr", "face", 655360}, {"", "light", 655360}},
             ""},
        Case{"ExtraWordsAndCarriageReturns",
             "ecmap cmsl slant 786432 b i\r\ntfmdir tfm/ extra\r\n",
             {{"cmsl", "slant", 786432}, {"", "mingrel", 655360}},
             "tfm/"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace converter
