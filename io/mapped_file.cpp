#include "io/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace io {

MappedFile::~MappedFile() {
  if (mapped_) munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::Open(const std::string& path, Loading loading, uint64_t limit) {
  too_large_ = false;
  // O_NONBLOCK: opening a FIFO with no writer must not hang before the type is known.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = Map(fd, loading, limit);
  // The mapping stays valid without the descriptor.
  ::close(fd);
  return ok;
}

bool MappedFile::Map(int fd, Loading loading, uint64_t limit) {
  too_large_ = false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) > limit) {
    too_large_ = true;
    return false;
  }
  size_ = static_cast<size_t>(st.st_size);
  if (size_ > 0) {
    const int flags = MAP_PRIVATE | (loading == Loading::kAll ? MAP_POPULATE : 0);
    void* p = mmap(nullptr, size_, PROT_READ, flags, fd, 0);
    if (p == MAP_FAILED) {
      size_ = 0;
      return false;
    }
    data_ = static_cast<const uint8_t*>(p);
    mapped_ = true;
  }
  return true;
}

void MappedFile::Load(size_t offset, size_t n) const {
#ifdef MADV_POPULATE_READ
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (!mapped_ || offset >= size_) return;
  // Out to whole pages: the mapping starts on one.
  const size_t begin = offset / page * page;
  const size_t end = offset + std::min(n, size_ - offset);
  madvise(const_cast<uint8_t*>(data_) + begin, end - begin, MADV_POPULATE_READ);
#else
  (void)offset;
  (void)n;
#endif
}

void MappedFile::Release(size_t offset, size_t n) const {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (!mapped_ || offset >= size_) return;
  // Only the pages wholly inside: the bytes around them may still be read by someone else. A private,
  // read-only mapping of a file reads the same bytes again after MADV_DONTNEED.
  const size_t begin = (offset + page - 1) / page * page;
  const size_t end = (offset + std::min(n, size_ - offset)) / page * page;
  if (end > begin) madvise(const_cast<uint8_t*>(data_) + begin, end - begin, MADV_DONTNEED);
}

}  // namespace io
