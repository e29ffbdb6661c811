// `TargetBuffer`: the target of the pass, collected in a buffer of its own and handed on in large pieces.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "dvi/bytes.h"

namespace converter {

// Takes the target's bytes in order, a buffer at a time; false stops the pass.
using TargetFlush = std::function<bool(std::span<const uint8_t>)>;

// Collects the target in a buffer of its own and hands it on in large pieces; counts `tloc`.
class TargetBuffer {
 public:
  explicit TargetBuffer(const TargetFlush& flush) : flush_(flush), buf_(1 << 20) {}

  // Room for n (at most kSmall) more bytes, written through the pointer and then counted with Advance.
  static constexpr size_t kSmall = 64;
  uint8_t* Room() {
    if (buf_.size() - used_ < kSmall) Flush();
    return buf_.data() + used_;
  }
  void Advance(size_t n) {
    used_ += n;
    tloc_ += static_cast<int64_t>(n);
  }
  // Commands of a few bytes: copied without a call.
  void PutSmall(const uint8_t* p, size_t n) {
    uint8_t* d = Room();
    for (size_t i = 0; i < n; ++i) d[i] = p[i];
    Advance(n);
  }

  void Put(const uint8_t* p, size_t n) {
    if (n > buf_.size() - used_) {
      Flush();
      if (n > buf_.size()) {
        Emit(p, n);
        tloc_ += static_cast<int64_t>(n);
        return;
      }
    }
    std::memcpy(buf_.data() + used_, p, n);
    used_ += n;
    tloc_ += static_cast<int64_t>(n);
  }
  void Byte(uint8_t b) {
    if (used_ == buf_.size()) Flush();
    buf_[used_++] = b;
    ++tloc_;
  }
  void Long4(int32_t v) {
    uint8_t b[4];
    dvi::long4set(b, v);
    Put(b, 4);
  }
  bool Flush() {
    if (used_ > 0) Emit(buf_.data(), used_);
    used_ = 0;
    return ok_;
  }
  int64_t tloc() const { return tloc_; }

  // For the pass's fast loop, which writes through a pointer of its own: where the next byte goes, the
  // last place from which kSmall more bytes still fit, and the pointer handed back when it is done.
  uint8_t* cursor() { return buf_.data() + used_; }
  uint8_t* limit() { return buf_.data() + buf_.size() - kSmall; }
  uint8_t* end() { return buf_.data() + buf_.size(); }
  void SetCursor(uint8_t* p) {
    const size_t used = static_cast<size_t>(p - buf_.data());
    tloc_ += static_cast<int64_t>(used - used_);
    used_ = used;
  }

 private:
  void Emit(const uint8_t* p, size_t n) {
    if (ok_ && !flush_(std::span<const uint8_t>(p, n))) ok_ = false;
  }

  const TargetFlush& flush_;
  std::vector<uint8_t> buf_;
  size_t used_ = 0;
  int64_t tloc_ = 0;
  bool ok_ = true;
};

}  // namespace converter
