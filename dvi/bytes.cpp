/*
 * Converts between big-endian bytes and integers or text; the readers check the range first and
 * record a failure in a flag, while the writers store through a bare pointer whose room the caller
 * must guarantee.
 */
#include "dvi/bytes.h"

namespace dvi {

uint64_t ByteReader::get(int64_t at, int n) const {
  if (!has(at, n)) {
    failed_ = true;
    return 0;
  }
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes_[at + i];
  return v;
}

int32_t ByteReader::signed_n(int64_t at, int n) const {
  uint32_t v = static_cast<uint32_t>(get(at, n));
  // Sign extension: with n = 1, 0xFE has bit 7 set, so the upper 24 bits are filled and the result
  // is -2. Four bytes need none, and a shift by 32 would be undefined.
  if (n < 4 && (v & (1u << (8 * n - 1)))) v |= ~((1u << (8 * n)) - 1);
  return static_cast<int32_t>(v);
}

std::string ByteReader::text(int64_t at, int64_t n) const {
  if (!has(at, n)) {
    failed_ = true;
    return {};
  }
  return std::string(reinterpret_cast<const char*>(bytes_.data() + at), static_cast<size_t>(n));
}

void uint2set(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void uint3set(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}

void long4set(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u >> 24);
  p[1] = static_cast<uint8_t>(u >> 16);
  p[2] = static_cast<uint8_t>(u >> 8);
  p[3] = static_cast<uint8_t>(u);
}

}  // namespace dvi
