// `TargetBuffer`: the target of the pass, collected in a buffer of its own and handed on in large pieces.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "dvi/bytes.h"

namespace converter {

// Takes the target's bytes in order, a buffer at a time; false stops the pass.
using TargetFlush = std::function<bool(std::span<const uint8_t>)>;

// Bytes that grow without being cleared first: every byte is written before it is read.
struct TargetBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t capacity = 0;
  size_t size = 0;
  void Grow(size_t n) {
    if (n <= capacity) return;
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[n]);
    if (size > 0) std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    capacity = n;
  }
};

// Collects the target in a buffer of its own and hands it on in large pieces; counts `tloc`. Or, given
// bytes to keep it in, keeps the whole target there, growing them where it would hand a piece on.
class TargetBuffer {
 public:
  explicit TargetBuffer(const TargetFlush& flush) : flush_(&flush), buf_(&own_) {
    own_.Grow(size_t{1} << 20);
  }
  // With `keep`, the target is kept there and `flush` is never called.
  TargetBuffer(const TargetFlush& flush, TargetBytes* keep)
      : flush_(keep ? nullptr : &flush), buf_(keep ? keep : &own_) {
    buf_->size = 0;
    buf_->Grow(size_t{1} << 20);
  }
  TargetBuffer(const TargetBuffer&) = delete;
  TargetBuffer& operator=(const TargetBuffer&) = delete;

  // Room for n (at most kSmall) more bytes, written through the pointer and then counted with Advance.
  static constexpr size_t kSmall = 64;
  uint8_t* Room() {
    if (buf_->capacity - used_ < kSmall) Flush();
    return buf_->data.get() + used_;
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
    if (n > buf_->capacity - used_) {
      Flush();
      if (!flush_) {
        buf_->Grow(used_ + n + kSmall);
      } else if (n > buf_->capacity) {
        Emit(p, n);
        tloc_ += static_cast<int64_t>(n);
        return;
      }
    }
    std::memcpy(buf_->data.get() + used_, p, n);
    used_ += n;
    tloc_ += static_cast<int64_t>(n);
  }
  void Byte(uint8_t b) {
    if (used_ == buf_->capacity) Flush();
    buf_->data[used_++] = b;
    ++tloc_;
  }
  void Long4(int32_t v) {
    uint8_t b[4];
    dvi::long4set(b, v);
    Put(b, 4);
  }
  // A large block handed on as it is, after what the buffer holds.
  void PutDirect(const uint8_t* p, size_t n) {
    Flush();
    Emit(p, n);
    tloc_ += static_cast<int64_t>(n);
  }
  bool ok() const { return ok_; }
  // Hands on what the buffer holds; bytes that keep the target record its size and grow when they are
  // nearly full.
  bool Flush() {
    if (!flush_) {
      buf_->size = used_;
      if (buf_->capacity - used_ < 4 * kSmall) buf_->Grow(2 * buf_->capacity);
      return true;
    }
    if (used_ > 0) Emit(buf_->data.get(), used_);
    used_ = 0;
    return ok_;
  }
  int64_t tloc() const { return tloc_; }

  // For the pass's fast loop, which writes through a pointer of its own: where the next byte goes, the
  // last place from which kSmall more bytes still fit, and the pointer handed back when it is done.
  uint8_t* cursor() { return buf_->data.get() + used_; }
  uint8_t* limit() { return buf_->data.get() + buf_->capacity - kSmall; }
  uint8_t* end() { return buf_->data.get() + buf_->capacity; }
  void SetCursor(uint8_t* p) {
    const size_t used = static_cast<size_t>(p - buf_->data.get());
    tloc_ += static_cast<int64_t>(used - used_);
    used_ = used;
  }

 private:
  void Emit(const uint8_t* p, size_t n) {
    if (ok_ && !(*flush_)(std::span<const uint8_t>(p, n))) ok_ = false;
  }

  const TargetFlush* flush_ = nullptr;
  TargetBytes own_;
  TargetBytes* buf_;
  size_t used_ = 0;
  int64_t tloc_ = 0;
  bool ok_ = true;
};

}  // namespace converter
