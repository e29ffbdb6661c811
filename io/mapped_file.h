// A whole file mapped read-only into memory, shared by the converter and the subfont generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace io {

class MappedFile {
 public:
  // kOnDemand loads only the pages that are read, which matters when fontiva reads a few tables and
  // glyphs of one large font once per subfont. kAll loads every page at once, for tessaro on one
  // thread, which reads the whole DVI file anyway and should not fault page by page (on threads it maps
  // on demand and has each part loaded, Load, by the thread that reads it).
  enum class Loading { kOnDemand, kAll };

  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Gives false when the file cannot be opened or mapped, is not a regular file, or is larger than
  // `limit` bytes. The size is known before anything is mapped, so a huge (or sparse) file is refused
  // without loading a page of it; too_large() then tells that case from the others.
  bool Open(const std::string& path, Loading loading = Loading::kOnDemand,
            uint64_t limit = std::numeric_limits<uint64_t>::max());
  // The same for a file already open for reading; `fd` stays open and stays the caller's.
  bool Map(int fd, Loading loading = Loading::kOnDemand,
           uint64_t limit = std::numeric_limits<uint64_t>::max());
  // For a reader that goes through the file a part at a time, maybe on several threads: brings the n
  // bytes from `offset` on into memory in one call rather than page by page. A hint: the bytes are
  // readable whether it does or not.
  void Load(size_t offset, size_t n) const;
  // The opposite, for such a reader once it is done with a part: the memory of the whole pages within
  // the n bytes from `offset` is given back now, on the calling thread, rather than all at once when the
  // file is closed. The bytes stay readable (they are read from the file again should they be), so this
  // too is only a hint.
  void Release(size_t offset, size_t n) const;
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  bool too_large() const { return too_large_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  bool too_large_ = false;
};

}  // namespace io
