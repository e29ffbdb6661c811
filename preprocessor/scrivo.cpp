#include "preprocessor/scrivo.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

#include "io/mapped_file.h"
#include "io/output_file.h"
#include "preprocessor/rewrite.h"

namespace preprocessor {
namespace {

// The C library's error-printing form: the text, a colon, a blank, the description of errno.
int Report(std::FILE* err, const char* what, const std::string& name) {
  const int saved = errno;
  std::fprintf(err, "%s%s: %s\n", what, name.c_str(), std::strerror(saved));
  return 1;
}

bool SameFile(std::FILE* src, const char* output) {
  struct stat a, b;
  return fstat(fileno(src), &a) == 0 && stat(output, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

unsigned AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

bool ParseJobs(const std::string& text, unsigned& jobs) {
  unsigned n = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, n);
  if (r.ec != std::errc() || r.ptr != end || n < 1 || n > kMaxJobs) return false;
  jobs = n;
  return true;
}

int RunScrivo(const std::vector<std::string>& all_args, std::FILE* out, std::FILE* err) {
  // "--jobs N" before the two file names; with two arguments they are the file names, whatever they say.
  std::vector<std::string> args = all_args;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    std::fputs(args[0] == "--version"
                   ? "scrivo (Big5 TeX tools) " BIG5_VERSION "\n"
                   : "Usage: scrivo [--jobs N] SOURCE.tex OUTPUT.tex\n"
                     "Writes every Big5 character of a TeX or LaTeX source as \\a and its two bytes.\n"
                     "\n"
                     "  --jobs N    rewrite on N threads (1 to 1024; default: one per core)\n"
                     "  --help      show this text\n"
                     "  --version   show the version\n",
               out);
    return 0;
  }
  unsigned jobs = AvailableCores();
  if (args.size() == 4 && args[0] == "--jobs") {
    if (!ParseJobs(args[1], jobs)) {
      std::fprintf(err, "Bad thread count %s: --jobs takes a whole number from 1 to %u\n", args[1].c_str(),
                   kMaxJobs);
      return 1;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2) {
    std::fputs("Usage:  scrivo brevonfile texfile\n\n", out);
    return 1;
  }
  const std::string& source = args[0];
  const std::string& output = args[1];
  std::FILE* src = std::fopen(source.c_str(), "r");
  if (!src) return Report(err, "Can't open file ", source);
  // A folder opens for reading but holds no text; it is refused before the output is touched.
  struct stat st {};
  const bool known = fstat(fileno(src), &st) == 0;
  if (!known || S_ISDIR(st.st_mode)) {
    if (known) errno = EISDIR;
    Report(err, "Can't open file ", source);
    std::fclose(src);
    return 1;
  }
  // Opening the source as the output would empty it before a byte is read.
  if (SameFile(src, output.c_str())) {
    std::fprintf(err, "Can't open file %s: it is the source file %s\n", output.c_str(), source.c_str());
    std::fclose(src);
    return 1;
  }
  // Written beside the output and renamed over it once complete, so a failed run leaves it as it was.
  io::OutputFile dst(output, ".scrivo-");
  std::string why;
  if (!dst.Create(&why)) {
    std::fprintf(err, "Can't open file %s: %s\n", output.c_str(), why.c_str());
    std::fclose(src);
    return 1;
  }
  const BlockSink write = [&dst](const uint8_t* bytes, size_t n) { return dst.Write({bytes, n}); };
  // A regular file is rewritten where it lies, mapped, each piece loaded by the thread that rewrites it,
  // so that the calling thread only writes; anything else (a pipe, a file of the kernel's that says it
  // is empty) is read as a stream.
  io::MappedFile mapped;
  const bool held = st.st_size > 0 && S_ISREG(st.st_mode) && mapped.Map(fileno(src));
  const SourceHints hints{[&mapped](size_t at, size_t n) { mapped.Load(at, n); }};
  const TransformStatus status =
      held ? Transform(mapped.bytes(), write, jobs, kMappedPieceBytes, hints) : Transform(src, write, jobs);
  const int transform_errno = errno;
  std::fclose(src);
  if (status == TransformStatus::kReadError) {
    errno = transform_errno;
    return Report(err, "Can't read file ", source);
  }
  if (status == TransformStatus::kWriteError) {
    errno = transform_errno;
    return Report(err, "Can't write file ", output);
  }
  if (!dst.Close() || !dst.Commit()) return Report(err, "Can't write file ", output);
  std::fprintf(out,
               "scrivo.exe have transformed file %s\n  to \nstandard TeX/LaTeX file %s\n\npress <RETURN> to "
               "continue...",
               source.c_str(), output.c_str());
  std::fflush(out);
  return 0;
}

}  // namespace preprocessor
