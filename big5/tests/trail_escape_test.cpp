// The digit escapes of TeX-special trail bytes, in C++ and in the scripts' helper.
#include "big5/trail_escape.h"

#include <gtest/gtest.h>

#include <string>

#include "dvi/testing/run.h"

namespace big5 {
namespace {

TEST(TrailEscape, EscapeAndUnescapeAreInverseOnTheEightSpecials) {
  int escaped = 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    if (EscapeTrail(byte) != byte) {
      ++escaped;
      EXPECT_EQ(UnescapeTrail(EscapeTrail(byte)), byte) << b;
    }
  }
  EXPECT_EQ(escaped, 8);
  for (uint8_t d = '1'; d <= '8'; ++d) EXPECT_EQ(EscapeTrail(UnescapeTrail(d)), d) << d;
  EXPECT_EQ(EscapeTrail('\\'), '6');
  EXPECT_EQ(UnescapeTrail('9'), '9');
}

// The fixture and benchmark scripts write Scrivo's output with scripts/big5_markers.py: its table must be
// the one the programs use, byte for byte.
TEST(TrailEscape, TheScriptsHelperHasTheSameTable) {
  int status = -1;
  const std::string out = dvi::testing::ShellOutput(
      "/usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import big5_markers; "
      "sys.stdout.buffer.write(bytes(big5_markers.escape_trail(b) for b in range(256)))' " +
          dvi::testing::Quote(std::string(BIG5_SOURCE_DIR) + "/scripts"),
      &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(out.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(static_cast<uint8_t>(out[b]), kEscapeTrail[b]) << b;
}

}  // namespace
}  // namespace big5
