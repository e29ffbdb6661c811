#include "preprocessor/rewrite.h"

#include <array>
#include <cstring>
#include <memory>

namespace preprocessor {
namespace {

constexpr std::array<uint8_t, 256> MakeEscapeTable() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
  const char special[] = "{}~#%\\^_";
  for (int i = 0; i < 8; ++i) t[static_cast<uint8_t>(special[i])] = static_cast<uint8_t>('1' + i);
  return t;
}

constexpr std::array<uint8_t, 256> kEscape = MakeEscapeTable();

constexpr size_t kBlock = size_t{1} << 20;

}  // namespace

uint8_t EscapeTrail(uint8_t trail) { return kEscape[trail]; }

size_t Rewriter::Rewrite(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t* o = out;
  size_t i = 0;
  if (trail_due_ && n > 0) {
    *o++ = kEscape[in[i++]];
    trail_due_ = false;
  }
  while (i < n) {
    // Runs of single bytes are the common case in the ASCII parts of a source: copy them eight at a time.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, in + i, 8);
      if (word & 0x8080808080808080u) break;
      std::memcpy(o, &word, 8);
      o += 8;
      i += 8;
    }
    if (i >= n) break;
    const uint8_t b = in[i++];
    if (b <= kLastSingleByte) {
      *o++ = b;
      continue;
    }
    *o++ = '\\';
    *o++ = 'a';
    *o++ = b;
    if (i == n) {
      trail_due_ = true;
      break;
    }
    *o++ = kEscape[in[i++]];
  }
  return static_cast<size_t>(o - out);
}

std::string RewriteText(std::string_view source) {
  std::string out(Rewriter::MaxOutput(source.size()), '\0');
  Rewriter r;
  out.resize(r.Rewrite(reinterpret_cast<const uint8_t*>(source.data()), source.size(),
                       reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

TransformStatus Transform(std::FILE* src, std::FILE* dst) {
  // Whole blocks go straight between the files and these buffers; stdio's own buffering only adds a copy.
  std::setvbuf(src, nullptr, _IONBF, 0);
  std::setvbuf(dst, nullptr, _IONBF, 0);
  std::unique_ptr<uint8_t[]> in(new uint8_t[kBlock]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[Rewriter::MaxOutput(kBlock)]);
  Rewriter r;
  for (;;) {
    const size_t n = std::fread(in.get(), 1, kBlock, src);
    if (n > 0) {
      const size_t m = r.Rewrite(in.get(), n, out.get());
      if (std::fwrite(out.get(), 1, m, dst) != m) return TransformStatus::kWriteError;
    }
    if (n < kBlock) {
      if (std::ferror(src)) return TransformStatus::kReadError;
      if (std::feof(src)) break;
    }
  }
  if (std::fflush(dst) != 0) return TransformStatus::kWriteError;
  return TransformStatus::kDone;
}

}  // namespace preprocessor
