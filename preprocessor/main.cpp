// scrivo: turns a Brevon source (TeX with Big5 text) into a standard TeX file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dvi/output_file.h"
#include "preprocessor/rewrite.h"

namespace {

// The C library's error-printing form: the text, a colon, a blank, the description.
void Report(const char* what, const char* name) { std::perror((std::string(what) + name).c_str()); }

bool SameFile(std::FILE* src, const char* output) {
  struct stat a, b;
  return fstat(fileno(src), &a) == 0 && stat(output, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::puts("Usage:  scrivo brevonfile texfile\n");
    return 1;
  }
  const char* source = argv[1];
  const char* output = argv[2];
  std::FILE* src = std::fopen(source, "r");
  if (!src) {
    Report("Can't open file ", source);
    return 1;
  }
  // A folder opens for reading but holds no text; it is refused before the output is touched.
  struct stat st {};
  const bool known = fstat(fileno(src), &st) == 0;
  if (!known || S_ISDIR(st.st_mode)) {
    if (known) errno = EISDIR;
    Report("Can't open file ", source);
    return 1;
  }
  // Opening the source as the output would empty it before a byte is read.
  if (SameFile(src, output)) {
    std::fprintf(stderr, "Can't open file %s: it is the source file %s\n", output, source);
    return 1;
  }
  // Written beside the output and renamed over it once complete, so a failed run leaves it as it was.
  dvi::OutputFile dst(output, ".scrivo-");
  std::string why;
  if (!dst.Create(&why)) {
    std::fprintf(stderr, "Can't open file %s: %s\n", output, why.c_str());
    return 1;
  }
  const preprocessor::TransformStatus status =
      preprocessor::Transform(src, [&dst](const uint8_t* bytes, size_t n) {
        return dst.Write({bytes, n});
      });
  const int transform_errno = errno;
  std::fclose(src);
  if (status == preprocessor::TransformStatus::kReadError) {
    errno = transform_errno;
    Report("Can't read file ", source);
    return 1;
  }
  if (status == preprocessor::TransformStatus::kWriteError) {
    errno = transform_errno;
    Report("Can't write file ", output);
    return 1;
  }
  if (!dst.Close() || !dst.Commit()) {
    Report("Can't write file ", output);
    return 1;
  }
  std::printf(
      "scrivo.exe have transformed file %s\n  to \nstandard TeX/LaTeX file %s\n\npress <RETURN> to "
      "continue...",
      source, output);
  std::fflush(stdout);
  // Only a person at a terminal can press Return; in scripts and pipelines the run just ends.
  if (isatty(STDIN_FILENO)) std::getchar();
  return 0;
}
