// Writes the Big5-to-Unicode table that the programs compile in: one code point for every pair of a
// lead byte 0x81..0xFE and a trail byte 0x40..0xFE, by glibc's converters (CP950, Microsoft's Big5, which
// Traditional-Chinese Windows wrote, first; plain BIG5 where CP950 refuses the pair), U+FFFD where
// neither gives exactly one character. Made at build time, so a statically linked program needs no
// converter module at run time and the table is the machine's iconv's own.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The one code point of `pair` through `cd`, or 0 when it is not exactly one.
char32_t Convert(iconv_t cd, const char pair[2]) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {pair[0], pair[1]};
  char out[16];
  char* inp = in;
  char* outp = out;
  size_t inleft = 2, outleft = sizeof out;
  if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft != 0) return 0;
  if (iconv(cd, nullptr, nullptr, &outp, &outleft) == static_cast<size_t>(-1)) return 0;
  if (outp - out != 4) return 0;
  const auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(out[i])); };
  return static_cast<char32_t>(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_unicode_table OUTPUT\n", stderr);
    return 1;
  }
  iconv_t cp950 = iconv_open("UTF-32BE", "CP950");
  iconv_t plain = iconv_open("UTF-32BE", "BIG5");
  if (cp950 == reinterpret_cast<iconv_t>(-1) && plain == reinterpret_cast<iconv_t>(-1)) {
    std::fputs("make_unicode_table: iconv has neither CP950 nor BIG5\n", stderr);
    return 1;
  }
  const std::string temp = std::string(argv[1]) + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) {
    std::perror(temp.c_str());
    return 1;
  }
  std::fputs("// Made by big5/tools/make_unicode_table from the build machine's iconv; not edited by hand.\n",
             f);
  int n = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char32_t c = cp950 != reinterpret_cast<iconv_t>(-1) ? Convert(cp950, pair) : 0;
      if (c == 0 && plain != reinterpret_cast<iconv_t>(-1)) c = Convert(plain, pair);
      if (c == 0) c = 0xFFFD;
      std::fprintf(f, "0x%X,%s", static_cast<unsigned>(c), ++n % 12 == 0 ? "\n" : "");
    }
  }
  std::fputs("\n", f);
  for (iconv_t cd : {cp950, plain}) {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  if (std::fclose(f) != 0 || std::rename(temp.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
