/*
 * Writes PDF objects one after another to a stdio file and counts the bytes, so an object's start
 * is known as it goes out. The starts collect in a table indexed by object number, which Finish
 * turns into the cross-reference table. Numbers must come from Reserve, because the table is
 * indexed unchecked.
 */
#include "viewer/engine/qt/pdf_writer.h"

#include <libdeflate.h>

#include <cmath>
#include <cstdio>

namespace engine::qt {

bool Deflate(std::string_view data, int level, std::string& packed) {
  struct Compressor {
    libdeflate_compressor* c = nullptr;
    int level = -1;
    ~Compressor() {
      if (c != nullptr) libdeflate_free_compressor(c);
    }
  };
  thread_local Compressor compressor;
  if (compressor.level != level) {
    if (compressor.c != nullptr) libdeflate_free_compressor(compressor.c);
    compressor.c = libdeflate_alloc_compressor(level);
    compressor.level = level;
  }
  // Short data is not tried; on false the contents of packed are not usable, so the caller writes
  // data itself.
  if (compressor.c == nullptr || data.size() <= 64) return false;
  packed.resize(libdeflate_zlib_compress_bound(compressor.c, data.size()));
  const size_t n =
      libdeflate_zlib_compress(compressor.c, data.data(), data.size(), packed.data(), packed.size());
  if (n == 0 || n >= data.size()) return false;
  packed.resize(n);
  return true;
}

PdfWriter::PdfWriter(std::FILE* file) : file_(file) {
  // The binary comment tells transfer programs that the file is not text.
  Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

void PdfWriter::Put(std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
  // Counted even when the write fails; failed_ stays set, so Finish still gives false.
  offset_ += static_cast<int64_t>(bytes.size());
}

int PdfWriter::Reserve() {
  // -1 marks a number with no object yet. Slot 0 is taken from the start, so the first number
  // given is 1.
  offsets_.push_back(-1);
  return static_cast<int>(offsets_.size() - 1);
}

void PdfWriter::Object(int number, std::string_view body) {
  offsets_[static_cast<size_t>(number)] = offset_;
  Put(std::to_string(number) + " 0 obj\n");
  Put(body);
  Put("\nendobj\n");
}

void PdfWriter::Stream(int number, std::string_view dict, std::string_view data, bool compress) {
  if (compress && Deflate(data, kFlateLevel, packed_)) {
    PackedStream(number, dict, packed_, true);
  } else {
    PackedStream(number, dict, data, false);
  }
}

void PdfWriter::PackedStream(int number, std::string_view dict, std::string_view payload, bool flate) {
  offsets_[static_cast<size_t>(number)] = offset_;
  Put(std::to_string(number) + " 0 obj\n<< ");
  Put(dict);
  // The length covers the payload alone, not the newline before endstream.
  Put(" /Length " + std::to_string(payload.size()) + (flate ? " /Filter /FlateDecode" : "") +
      " >>\nstream\n");
  Put(payload);
  Put("\nendstream\nendobj\n");
}

bool PdfWriter::Finish(int root, int info) {
  // Taken before the table is written, since startxref must give the offset of the xref keyword.
  const int64_t xref = offset_;
  std::string table = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t k = 1; k < offsets_.size(); ++k) {
    // An object reserved and never written is a free entry.
    if (offsets_[k] < 0) {
      table += "0000000000 00000 f \n";
      continue;
    }
    // The format fixes each entry at 20 bytes, including the space before the newline.
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offsets_[k]));
    table += line;
  }
  Put(table);
  Put("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(root) +
      " 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  // Buffered bytes may fail to reach the file only here.
  if (std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

std::string PdfNumber(double v) {
  // Otherwise -0.00004 would print as -0.0000 and end up as -0.
  if (std::abs(v) < 0.00005) return "0";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  // The point stops the zero stripping: 100.0000 becomes 100. and then 100, while 12.5000 becomes
  // 12.5.
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace engine::qt
