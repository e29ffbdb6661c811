// A small file system of its own (tmpfs), for tests of what programs do when the disk is full.
#pragma once

#include <string>

namespace dvi::testing {

// Mounts a tmpfs of `size` (mount's size option, e.g. "64k") on `dir`, made when missing, for as long as
// the object lives. Only root may mount: mounted() tells whether it worked, so a test can skip.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Fills what is left of the disk with a file of its own.
  void Fill() const;

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace dvi::testing
