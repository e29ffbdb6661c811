// The converter's target file, written beside its final name and renamed into place only once it is
// complete. The source is read through dvi::MappedFile.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace converter {

// True when both paths name one existing file (the same path, a link or another spelling of it).
bool SameFile(const std::string& a, const std::string& b);

// The target under construction: a temporary file in the target's directory. Commit renames it to the
// target; without a Commit the temporary file is removed and an existing target stays as it was.
class TargetFile {
 public:
  explicit TargetFile(std::string path) : path_(std::move(path)) {}
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;
  ~TargetFile();

  bool Create();                                 // false: the temporary file cannot be created
  bool Write(std::span<const uint8_t> bytes);    // false: the write failed
  bool Close();                                  // false: the last writes failed
  bool Commit();                                 // after Close; false: the rename failed
  const std::string& temp_path() const { return temp_; }

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace converter
