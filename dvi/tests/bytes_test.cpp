/*
 * Checks that ByteReader takes numbers highest byte first, signed or unsigned, and turns reads
 * outside the buffer into zero plus a failure flag, and that the writers produce what the readers
 * take.
 */
#include "dvi/bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace dvi {
namespace {

TEST(ByteReader, ReadsBigEndianNumbers) {
  // FE 80 01 at offset 1 is 16678913 unsigned, but its top bit is set, so int3 gives 16678913 -
  // 16777216 = -98303. 01 7F 00 at offset 3 stays positive.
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
  // Offset 2 is inside the buffer, but a two-byte read there ends one byte past it.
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
  // A range of no bytes fits even in an empty buffer.
  EXPECT_TRUE(r.has(0, 0));
  EXPECT_EQ(r.byte(0), 0);
  EXPECT_TRUE(r.failed());
}

TEST(ByteWriters, RoundTripThroughReaders) {
  uint8_t buf[4];
  long4set(buf, -123456789);
  EXPECT_EQ(ByteReader(std::span<const uint8_t>(buf, 4)).long4(0), -123456789);
  uint3set(buf, 0xABCDEF);
  // The span has three bytes because buf's fourth is left over from long4set.
  EXPECT_EQ(ByteReader(std::span<const uint8_t>(buf, 3)).uint3(0), 0xABCDEFu);
  uint2set(buf, 0xBEEF);
  EXPECT_EQ(ByteReader(std::span<const uint8_t>(buf, 2)).uint2(0), 0xBEEF);
}

}  // namespace
}  // namespace dvi
