#include "dvi/config_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "dvi/bytes.h"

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

bool ReadConfigFile(const std::string& path, std::string& text, ConfigFileError* error) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadWholeFile(path, bytes, &reason, kConfigFileLimit)) {
    if (error) {
      struct stat st {};
      const bool found = ::stat(path.c_str(), &st) == 0;
      error->missing = !found && (errno == ENOENT || errno == ENOTDIR);
      error->reason = std::move(reason);
      if (found && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kConfigFileLimit) {
        error->reason = "file too large (more than " + std::to_string(kConfigFileLimit) + " bytes)";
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
