// fontiva TTF SUBFONT NAME UID_PREFIX: the clear text of one Type 1 subfont on standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dvi/mapped_file.h"
#include "fontgen/make_subfont.h"

namespace {

// Read as strtol reads: leading blanks and a sign allowed, no number reads as 0. A value beyond 32 bits
// is out of every accepted range, so it is kept out of range rather than wrapped.
long ReadNumber(const char* text) { return std::strtol(text, nullptr, 10); }

// A subfont cut short by a full disk or a closed pipe is no subfont: the run fails like a refused font.
int WriteFailure(int error) {
  std::fprintf(stderr, "Can't write standard output: %s\n", std::strerror(error));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs(
        "Usage: Fontiva ttffile subfont fontname UID_prefix\n"
        "\n"
        "  with subfont: [1,55]\n"
        "       fontname: e.g. Morwen\n"
        "       UID_prefix: [4000,16777]\n"
        "\n"
        "  PS Fontname is fontname+subfont(%02d)\n",
        stderr);
    return -1;
  }
  const long subfont = ReadNumber(argv[2]);
  if (subfont < fontgen::kFirstSubfont || subfont > fontgen::kLastSubfont) {
    std::fprintf(stderr, "Subfont %s is outside [1,55]\n", argv[2]);
    return -1;
  }
  const long uidprefix = ReadNumber(argv[4]);
  if (uidprefix < fontgen::kFirstUidPrefix || uidprefix > fontgen::kLastUidPrefix) {
    std::fprintf(stderr, "UID_prefix %s is outside [4000,16777]\n", argv[4]);
    return -1;
  }
  dvi::MappedFile ttf;
  if (!ttf.Open(argv[1])) {
    std::fputs("Can't open ttffile\n", stderr);
    return -1;
  }
  fontgen::SubfontRequest request;
  request.subfont = static_cast<int>(subfont);
  request.fontname = argv[3];
  request.uidprefix = static_cast<int32_t>(uidprefix);
  std::string text;
  std::string messages;
  try {
    const bool made = fontgen::MakeSubfont(ttf.bytes(), request, text, messages, stdout);
    const int write_error = errno;
    const bool write_failed = std::ferror(stdout) != 0;
    std::fputs(messages.c_str(), stderr);
    if (write_failed) return WriteFailure(write_error);
    if (!made) return -1;
    // The close writes what stdio still holds; its failure is as much a lost subfont as any other.
    if (std::fclose(stdout) != 0) return WriteFailure(errno);
    return 0;
  } catch (const std::bad_alloc&) {
    std::fputs("Not enough memory\n", stderr);
    return -1;
  }
}
