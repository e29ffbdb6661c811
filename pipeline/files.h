// Small file helpers of the driver: whole files in and out, a scratch folder that goes with its owner.
#pragma once

#include <string>

namespace pipeline {

// The file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes `bytes` as the whole file (created or truncated); with `sync`, to the disk before it returns.
bool WriteWholeFile(const std::string& path, const std::string& bytes, bool sync);

// The first `n` lines of a text, without the last line end.
std::string FirstLines(const std::string& text, int n);
// The last `n` lines of a text, without the last line end.
std::string LastLines(const std::string& text, int n);

// A fresh folder PREFIXXXXXXX (mkdtemp), removed with everything in it when the object goes.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace pipeline
