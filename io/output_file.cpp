#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace io {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

bool OutputFile::Create(std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  // A name of one of the process's own descriptors (/dev/stdout, /dev/fd/3) means that descriptor, a
  // pipe or a file the shell opened: written as it is, never replaced by a new file.
  for (const char* own : {"/dev/stdout", "/dev/stderr", "/dev/fd/", "/proc/self/fd/"}) {
    if (path_.rfind(own, 0) == 0) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) return fail(std::strerror(errno));
      in_place_ = true;
      return true;
    }
  }
  // A target that is a symbolic link is written where the link points, as cp would write it.
  std::error_code ec;
  if (std::filesystem::is_symlink(path_, ec)) {
    const std::filesystem::path real = std::filesystem::weakly_canonical(path_, ec);
    if (!ec) path_ = real.string();
  }
  struct stat st {};
  const bool exists = stat(path_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A sink such as /dev/null or a pipe is written as it is: replacing it with a regular file would
    // destroy a system file or break the reader.
    if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
      return fail(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return fail(std::strerror(errno));
    in_place_ = true;
    return true;
  }
  // A short name in the target's own directory, so the rename stays within one file system and a long
  // target name does not make the temporary name too long.
  const size_t slash = path_.rfind('/');
  std::string name =
      (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + prefix_ + "XXXXXX";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  fd_ = mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ < 0) return fail(std::strerror(errno));
  temp_ = buf.data();
  // The mode a newly created file would get, or the existing target's.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd_, mode) != 0) return fail(std::strerror(errno));
  return true;
}

bool OutputFile::Write(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  return true;
}

void OutputFile::Reserve(uint64_t bytes) {
  if (in_place_ || fd_ < 0 || bytes <= written_) return;
  // Room beyond the end, the file's size unchanged: a reader of the temporary file never sees more than
  // was written. A reservation that fails part way gives back what it got, so that the room it took
  // does not make a later write fail.
  reserved_ = true;
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) != 0) {
    if (::ftruncate(fd_, static_cast<off_t>(written_)) == 0) reserved_ = false;
  }
}

bool OutputFile::Rewind() {
  if (in_place_ || fd_ < 0) return false;
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  written_ = 0;
  reserved_ = false;  // truncating gives back the room beyond the end too
  return true;
}

bool OutputFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  // The reserved room that the writes did not use: the size stays what was written.
  const bool given_back = !reserved_ || ::ftruncate(fd, static_cast<off_t>(written_)) == 0;
  reserved_ = false;
  return ::close(fd) == 0 && given_back;
}

bool OutputFile::Commit() {
  if (in_place_) return true;
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) return false;
  temp_.clear();
  return true;
}

}  // namespace io
