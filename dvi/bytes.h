// Big-endian readers over a byte buffer whose bounds they know.
//
// Every read names an absolute offset. A read that would reach outside the buffer gives 0 and marks the
// reader as failed; the caller tests failed() once after a group of reads, the way a FreeType stream is
// tested, so a short or hostile file becomes a message and never a read outside memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dvi {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  explicit ByteReader(const std::vector<uint8_t>& bytes) : bytes_(bytes.data(), bytes.size()) {}

  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
  const uint8_t* data() const { return bytes_.data(); }
  std::span<const uint8_t> bytes() const { return bytes_; }

  // True when [at, at + n) lies inside the buffer.
  bool has(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at <= size() && n <= size() - at; }

  bool failed() const { return failed_; }
  void clear_failure() { failed_ = false; }

  uint8_t byte(int64_t at) const { return has(at, 1) ? bytes_[at] : fail(); }
  uint16_t uint2(int64_t at) const { return static_cast<uint16_t>(get(at, 2)); }
  uint32_t uint3(int64_t at) const { return static_cast<uint32_t>(get(at, 3)); }
  int16_t int2(int64_t at) const { return static_cast<int16_t>(static_cast<uint16_t>(get(at, 2))); }
  int32_t int3(int64_t at) const {
    uint32_t v = static_cast<uint32_t>(get(at, 3));
    return static_cast<int32_t>(v & 0x800000 ? v | 0xFF000000u : v);
  }
  int32_t long4(int64_t at) const { return static_cast<int32_t>(static_cast<uint32_t>(get(at, 4))); }
  uint32_t ulong(int64_t at) const { return static_cast<uint32_t>(get(at, 4)); }

  // Unsigned big-endian number of 1 to 4 bytes.
  uint32_t unsigned_n(int64_t at, int n) const { return static_cast<uint32_t>(get(at, n)); }
  // Signed big-endian number of 1 to 4 bytes (two's complement of that width).
  int32_t signed_n(int64_t at, int n) const;

  // Copies n bytes at `at` as text; an out-of-range request gives an empty text and marks failure.
  std::string text(int64_t at, int64_t n) const;

 private:
  uint8_t fail() const {
    failed_ = true;
    return 0;
  }
  uint64_t get(int64_t at, int n) const;

  std::span<const uint8_t> bytes_;
  mutable bool failed_ = false;
};

// Big-endian writers of the converter.
void uint2set(uint8_t* p, uint32_t v);
void uint3set(uint8_t* p, uint32_t v);
void long4set(uint8_t* p, int32_t v);

}  // namespace dvi
