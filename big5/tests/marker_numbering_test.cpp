// The pass's tables give what the numbering module gives, for every pair of bytes.
#include "big5/marker_numbering.h"

#include <gtest/gtest.h>

#include "big5/subfont.h"

namespace big5 {
namespace {

TEST(MarkerNumbering, AgreesWithTheSubfontModuleOnEveryPair) {
  const MarkerNumbering numbering;
  int characters = 0;
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      const auto l = static_cast<uint8_t>(lead), t = static_cast<uint8_t>(trail);
      const uint16_t got = numbering.Lookup(l, t);
      if (!InBig5Range(l, t)) {
        ASSERT_EQ(got, 0) << lead << " " << trail;
        continue;
      }
      const SubfontChar c = DecodeBig5(l, t);
      ASSERT_EQ(got >> 8, c.subfont) << lead << " " << trail;
      ASSERT_EQ(got & 0xFF, c.code) << lead << " " << trail;
      ++characters;
    }
  }
  // The digits 1 to 3 and 6 to 8 stand for trail bytes inside the ranges (4 and 5 for # and %, outside).
  EXPECT_EQ(characters, 94 * (157 + 6));
}

}  // namespace
}  // namespace big5
