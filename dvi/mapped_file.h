// A whole file mapped read-only into memory, shared by the converter and the subfont generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dvi {

class MappedFile {
 public:
  // kOnDemand loads only the pages that are read, which matters when fontiva reads a few tables and
  // glyphs of one large font once per subfont. kAll loads every page at once, for tessaro, which reads
  // the whole DVI file anyway and should not fault page by page.
  enum class Loading { kOnDemand, kAll };

  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Gives false when the file cannot be opened or mapped, or is not a regular file.
  bool Open(const std::string& path, Loading loading = Loading::kOnDemand);
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace dvi
