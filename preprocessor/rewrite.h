// The Brevon-to-TeX rewriting: every two-byte Big5 character becomes \a and its two bytes, with a second
// byte that TeX treats specially replaced by a digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "big5/trail_escape.h"

namespace preprocessor {

// A byte above this value starts a two-byte character; 0x80 itself stands for itself.
inline constexpr uint8_t kLastSingleByte = 0x80;

// The digit written for a second byte that is one of { } ~ # % \ ^ _; any other byte stays.
using big5::EscapeTrail;

// Rewrites the source block by block; a character may be split between two blocks.
class Rewriter {
 public:
  // The most bytes that Rewrite writes for n bytes of source.
  static constexpr size_t MaxOutput(size_t n) { return 2 * n + 1; }

  // Rewrites n bytes into out, which holds at least MaxOutput(n) bytes; returns the bytes written.
  size_t Rewrite(const uint8_t* in, size_t n, uint8_t* out);

  // True when the last block ended right after a first byte: \a and that byte are written and its
  // second byte is still to come. At the end of the source nothing is written in its place.
  bool trail_due() const { return trail_due_; }

 private:
  bool trail_due_ = false;
};

// The whole rewriting of a text held in memory.
std::string RewriteText(std::string_view source);

enum class TransformStatus { kDone, kReadError, kWriteError };

// Takes each block of the rewriting; gives false, with errno telling why, when it could not be written.
using BlockSink = std::function<bool(const uint8_t* bytes, size_t n)>;

// Reads src to its end and hands the rewriting to `write` in large blocks. On a read or write error
// errno tells why; the blocks before the error have been handed on.
TransformStatus Transform(std::FILE* src, const BlockSink& write);
// The same, written to dst.
TransformStatus Transform(std::FILE* src, std::FILE* dst);

// The source is read in pieces of about this size when the rewriting runs on several threads.
inline constexpr size_t kPieceBytes = size_t{1} << 18;

// Transform on `jobs` threads: the source is read in pieces that start where a character must start,
// rewritten on worker threads and handed to `write` in order on the calling thread, while the next pieces
// are being rewritten. The blocks handed on are those of Transform, cut elsewhere. With `jobs` 1, or a
// source that ends within its first piece, no thread is started.
TransformStatus Transform(std::FILE* src, const BlockSink& write, unsigned jobs,
                          size_t piece_bytes = kPieceBytes);

// The pieces of a source held in memory: larger than those read from a stream, since nothing is copied
// in before them.
inline constexpr size_t kMappedPieceBytes = size_t{1} << 20;

// What a source held in memory (a mapped file) may be told of its pieces: `load` before a piece is
// rewritten, with its offset and length, on the thread that rewrites it. May be empty.
struct SourceHints {
  std::function<void(size_t offset, size_t n)> load;
};

// Transform over a source held in memory: the pieces are cut from it where a character starts and
// rewritten where they lie, so that the calling thread does nothing but hand the blocks to `write`.
// With `jobs` 1 no thread is started. The blocks handed on are those of Transform, cut elsewhere;
// a failed write gives kWriteError with errno telling why.
TransformStatus Transform(std::span<const uint8_t> src, const BlockSink& write, unsigned jobs,
                          size_t piece_bytes = kMappedPieceBytes, const SourceHints& hints = {});

// The place after the last byte of the n bytes at `in` behind which a new character must start, or 0
// when there is none: any byte up to 0x80 ends a character, whether it stands alone or is a second byte.
size_t PieceEnd(const uint8_t* in, size_t n);

}  // namespace preprocessor
