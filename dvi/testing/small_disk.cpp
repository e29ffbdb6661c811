/*
 * Mounts a tmpfs in the constructor and detaches it in the destructor, with mounted_ deciding
 * whether there is anything to detach.
 */
#include "dvi/testing/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

namespace dvi::testing {

SmallDisk::SmallDisk(const std::string& dir, const std::string& size) : dir_(dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  const std::string options = "size=" + size;
  mounted_ = geteuid() == 0 && mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH lets the unmount go through while files on it are still open.
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill() const {
  const int fd = open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string block(4096, 'f');
  // A short write just leads to another try; the loop ends when nothing more can be written.
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0) close(fd);
}

}  // namespace dvi::testing
