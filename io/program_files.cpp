/*
 * Derives both paths afresh on each call from one symbolic link.
 */
#include "io/program_files.h"

#include <filesystem>
#include <system_error>

namespace io {

std::string ProgramFile() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string ShareFolder() {
  const std::string self = ProgramFile();
  if (self.empty()) return "/usr/share";
  // Works on the text alone: /opt/t/bin/lumora gives /opt/t/share, whether or not that folder
  // exists.
  return (std::filesystem::path(self).parent_path().parent_path() / "share").lexically_normal().string();
}

}  // namespace io
