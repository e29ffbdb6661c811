// memmend: writes the line on standard input over the "%%VMusage" comment line of a PFA font file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "vmpatch/vmpatch.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("Usage: Memtally PFA_file | Memmend PFA_file\n", stderr);
    return 1;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "--version") {
    std::fputs(first == "--version"
                   ? "memmend (Big5 TeX tools) " BIG5_VERSION "\n"
                   : "Usage: Memtally PFA_file | Memmend PFA_file\n"
                     "Writes the line on standard input (%%VMusage: and two numbers) over the\n"
                     "font's %%VMusage comment line, in place.\n",
               stdout);
    return 0;
  }
  const char* name = argv[1];
  // Opened without waiting, so a FIFO with no writer cannot hold the run up before it is refused.
  const int fd = open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: open error!\n", name);
    return 1;
  }
  // Only a regular file has an end to scan to: a device such as /dev/zero or a pipe could be read
  // forever, and a patch written into one would go nowhere.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    std::fprintf(stderr, "%s: not a regular file; file unchanged\n", name);
    return 1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* pfa = fdopen(fd, "r+b");
  if (!pfa) {
    close(fd);
    std::fprintf(stderr, "%s: open error!\n", name);
    return 1;
  }
  const vmpatch::Vmline vmline = vmpatch::ReadVmline(stdin);
  // An empty line would blank the comment out; most likely the command before the pipe failed.
  if (vmline.empty) {
    std::fclose(pfa);
    std::fprintf(stderr, "%s: no line on standard input; file unchanged\n", name);
    return 1;
  }
  // Ghostscript would stop on the font at any other text (/undefined in garbage).
  if (!vmpatch::IsVmusageLine(vmline)) {
    std::fclose(pfa);
    std::fprintf(stderr, "%s: not a VM usage line (%%%%VMusage: and two numbers); file unchanged\n", name);
    return 1;
  }
  vmpatch::VmusageLine line;
  const vmpatch::PatchResult result = vmpatch::Patch(pfa, vmline, line);
  const bool closed = std::fclose(pfa) == 0;
  switch (result) {
    case vmpatch::PatchResult::kOtherLength:
      std::fprintf(stderr, "%s: the %%%%VMusage line holds %lld characters, not %zu; file unchanged\n", name,
                   static_cast<long long>(line.length), vmpatch::kVmlineLength);
      return 1;
    case vmpatch::PatchResult::kReadError:
      std::fprintf(stderr, "%s: read error!\n", name);
      return 1;
    case vmpatch::PatchResult::kWriteError:
      std::fprintf(stderr, "%s: write error!\n", name);
      return 1;
    case vmpatch::PatchResult::kPatched:
    case vmpatch::PatchResult::kNotFound:
      break;
  }
  if (!closed) {
    std::fprintf(stderr, "%s: write error!\n", name);
    return 1;
  }
  return 0;
}
