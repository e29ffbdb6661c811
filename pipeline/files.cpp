/*
 * Moves whole files between disk and memory with plain POSIX calls, cuts lines from either end of
 * a text, and ties a scratch folder's life to an object. Failures come back as false or as an
 * empty path, not as exceptions of its own.
 */
#include "pipeline/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace pipeline {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // `bytes` may hold part of the file when this gives false.
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, size_t(n));
  }
  close(fd);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, bool sync) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    at += size_t(n);
  }
  if (sync && fsync(fd) != 0) {
    close(fd);
    return false;
  }
  return close(fd) == 0;
}

std::string FirstLines(const std::string& text, int n) {
  size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos && i + 1 < n) ++at;
  }
  // For "a\nb\nc" and n = 2, `at` ends at 3 and gives "a\nb".
  std::string out = text.substr(0, at);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string LastLines(const std::string& text, int n) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  size_t at = t.size();
  for (int i = 0; i < n; ++i) {
    // At 0 the search must not run: at - 1 would wrap round and search the whole text.
    const size_t nl = at == 0 ? std::string::npos : t.rfind('\n', at - 1);
    if (nl == std::string::npos) return t;
    at = nl;
  }
  return t.substr(at + 1);
}

TempFolder::TempFolder(const std::string& prefix) {
  std::string name = prefix + "XXXXXX";
  // mkdtemp fills in the X's in place, so it needs a writable, terminated copy.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace pipeline
