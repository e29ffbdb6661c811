// TFM widths and TeX's scaling of them, against what dvitype adds to h for the same characters.
#include "dvi/tfm_widths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvi/testing/files.h"
#include "dvi/testing/run.h"

namespace dvi {
namespace {

TEST(ScaleFixWord, AsTeXScales) {
  struct Case {
    int32_t fix, z, want;
  };
  for (const Case& k : {
           Case{1 << 20, 655360, 655360},  // one design size at 10 pt
           Case{961197, 655360, 600748},   // cmr10's M at 10 pt, as dvitype moves by it
           Case{961197, 786432, 720897},   // the same at 12 pt
           Case{-(1 << 19), 655360, -327680},
           Case{0x00080000, 524288, 262144},
           Case{1 << 20, 0, 0},
           Case{1 << 20, -655360, 0},
           // A size TeX refuses (2048 pt and more) gives a number, not a division by zero.
           Case{1 << 20, int32_t{1} << 27, int32_t{1} << 27},
       }) {
    EXPECT_EQ(ScaleFixWord(k.fix, k.z), k.want) << k.fix << " at " << k.z;
  }
}

TEST(ReadTfmWidths, TakesEveryCharacterOfARealFontAndRefusesOthers) {
  int status = 0;
  std::string path = testing::ShellOutput("kpsewhich cmr10.tfm", &status);
  ASSERT_EQ(status, 0);
  path = path.substr(0, path.find('\n'));
  const std::string bytes = testing::ReadText(path);
  const std::vector<uint8_t> tfm(bytes.begin(), bytes.end());
  TfmWidths w;
  std::string error;
  ASSERT_TRUE(ReadTfmWidths(tfm, w, error)) << error;
  EXPECT_TRUE(w.present['M']);
  EXPECT_EQ(w.fix['M'], 961197);
  EXPECT_EQ(w.present.count(), 128u);  // cmr10 has codes 0 to 127
  EXPECT_FALSE(w.present[200]);
  for (const size_t cut : {size_t{0}, size_t{20}, tfm.size() / 2}) {
    const std::vector<uint8_t> shorter(tfm.begin(), tfm.begin() + cut);
    EXPECT_FALSE(ReadTfmWidths(shorter, w, error)) << cut;
    EXPECT_FALSE(w.present['M']);
  }
}

}  // namespace
}  // namespace dvi
