#include "dvi/config_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "io/whole_file.h"

namespace dvi {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool ConfigLineReader::Next(std::vector<std::string>& words) {
  words.clear();
  cut_.clear();
  if (pos_ >= text_.size()) return false;
  // One read: up to and including a line end, at most 99 characters.
  size_t end = pos_;
  while (end < text_.size() && end - pos_ < kConfigReadLimit) {
    if (text_[end++] == '\n') break;
  }
  std::string_view piece = text_.substr(pos_, end - pos_);
  pos_ = end;

  size_t i = 0;
  while (words.size() < kConfigMaxWords) {
    while (i < piece.size() && IsSpace(piece[i])) ++i;
    if (i >= piece.size()) break;
    size_t start = i;
    while (i < piece.size() && !IsSpace(piece[i])) ++i;
    words.emplace_back(piece.substr(start, std::min(i - start, kConfigWordLimit)));
    cut_.push_back(i - start > kConfigWordLimit);
  }
  return true;
}

namespace {

std::string TooLarge() { return "file too large (more than " + std::to_string(kConfigFileLimit) + " bytes)"; }

// The result of reading a pipe: nullopt when `path` is no pipe (the file is read as a file).
std::optional<bool> ReadPipe(const std::string& path, std::string& text, std::string& why) {
  // O_NONBLOCK: a FIFO with no writer must not hold the open up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return std::nullopt;
  text.clear();
  char buf[1 << 14];
  bool waiting = false;  // a writer is there: from now on a read may wait for it
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (text.size() + static_cast<size_t>(n) > kConfigFileLimit) {
        why = TooLarge();
        return false;
      }
      text.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      // The end, or, before anything came and with no writer at all, a pipe no one writes to.
      if (text.empty() && !waiting) {
        why = "a pipe with no writer";
        return false;
      }
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN && !waiting) {
      waiting = true;
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      continue;
    }
    why = std::strerror(errno);
    return false;
  }
}

}  // namespace

bool ReadConfigFile(const std::string& path, std::string& text, ConfigFileError* error, ConfigPipes pipes) {
  if (pipes == ConfigPipes::kRead) {
    std::string why;
    if (const std::optional<bool> read = ReadPipe(path, text, why)) {
      if (!*read && error) error->reason = why;
      return *read;
    }
  }
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!io::ReadWholeFile(path, bytes, &reason, kConfigFileLimit)) {
    if (error) {
      struct stat st {};
      const bool found = ::stat(path.c_str(), &st) == 0;
      error->missing = !found && (errno == ENOENT || errno == ENOTDIR);
      error->reason = std::move(reason);
      if (found && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kConfigFileLimit) {
        error->reason = TooLarge();
      }
    }
    return false;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}

bool ReadDouble(std::string_view word, double& value) {
  std::string s(word);
  double v;
  if (std::sscanf(s.c_str(), "%lf", &v) != 1) return false;
  value = v;
  return true;
}

bool ReadLong(std::string_view word, long& value) {
  std::string s(word);
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return false;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  value = v;
  return true;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + '/' + name;
}

}  // namespace dvi
