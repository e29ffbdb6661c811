#include "dvi/bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace dvi {

uint64_t ByteReader::get(int64_t at, int n) const {
  if (!has(at, n)) {
    failed_ = true;
    return 0;
  }
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes_[at + i];
  return v;
}

int32_t ByteReader::signed_n(int64_t at, int n) const {
  uint32_t v = static_cast<uint32_t>(get(at, n));
  if (n < 4 && (v & (1u << (8 * n - 1)))) v |= ~((1u << (8 * n)) - 1);
  return static_cast<int32_t>(v);
}

std::string ByteReader::text(int64_t at, int64_t n) const {
  if (!has(at, n)) {
    failed_ = true;
    return {};
  }
  return std::string(reinterpret_cast<const char*>(bytes_.data() + at), static_cast<size_t>(n));
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* error, uint64_t limit) {
  out.clear();
  auto fail = [&](const char* why) {
    if (error) *error = why;
    out.clear();
    out.shrink_to_fit();
    return false;
  };
  // O_NONBLOCK: opening a FIFO with no writer must not hang before the type is known.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size > limit) return fail("file too large");
  out.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) break;  // the file shrank while it was read: keep what is there
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return true;
}

void uint2set(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void uint3set(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}

void long4set(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u >> 24);
  p[1] = static_cast<uint8_t>(u >> 16);
  p[2] = static_cast<uint8_t>(u >> 8);
  p[3] = static_cast<uint8_t>(u);
}

}  // namespace dvi
