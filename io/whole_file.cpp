#include "io/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace io {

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

}  // namespace io
