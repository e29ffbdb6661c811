// A font file mapped read-only into memory: only the pages of the tables and glyphs that are read are
// ever loaded, which matters when one large font is read once per subfont.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fontgen {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Gives false when the file cannot be opened or mapped.
  bool Open(const std::string& path);
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace fontgen
