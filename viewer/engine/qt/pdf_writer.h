// A small PDF writer: numbered objects written one after another to a file, streams compressed with
// Flate, the cross-reference table and the trailer at the end. The printed document is written as it is
// drawn, a page at a time, so a long document never sits whole in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace engine::qt {

class PdfWriter {
 public:
  // Writes to `file`, which stays the caller's.
  explicit PdfWriter(std::FILE* file);
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // A number for an object written later (a page's parent, the fonts known only at the end).
  int Reserve();
  // Writes object `number` with `body` ("<< ... >>", "[ ... ]", ...).
  void Object(int number, std::string_view body);
  // Writes object `number` as a stream: `dict` holds the dictionary's entries without << >> and without
  // /Length and /Filter, which the writer adds.
  void Stream(int number, std::string_view dict, std::string_view data, bool compress = true);
  // Writes a stream whose data is ready: compressed with Flate when `flate`, else as it is.
  void PackedStream(int number, std::string_view dict, std::string_view payload, bool flate);
  // The cross-reference table and the trailer naming `root` (the catalog) and `info`. Gives false when
  // a write to the file failed at any time.
  bool Finish(int root, int info);

  bool failed() const { return failed_; }

 private:
  void Put(std::string_view bytes);

  std::FILE* file_;
  int64_t offset_ = 0;
  std::vector<int64_t> offsets_{0};  // by object number; 0 is the free list's head
  std::string packed_;
  bool failed_ = false;
};

// The Flate level of the streams: measured on the printed pages' content (docs/decisions.md).
constexpr int kFlateLevel = 9;

// `data` compressed in zlib's format at `level`; false when that would not make it smaller. Any thread
// may call it: each thread has a compressor of its own.
bool Deflate(std::string_view data, int level, std::string& packed);

// A PDF real number as the content streams want it: at most four decimals, no exponent.
std::string PdfNumber(double v);

}  // namespace engine::qt
