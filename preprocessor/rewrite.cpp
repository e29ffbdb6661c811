#include "preprocessor/rewrite.h"

#include <array>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace preprocessor {
namespace {

using big5::kEscapeTrail;

constexpr size_t kBlock = size_t{1} << 20;

#if defined(__SSE2__)
// The bytes of x that are TeX-special trail bytes, each as the XOR that turns it into its digit; 0
// elsewhere. Unrolled at compile time, one compare per special byte.
template <size_t... I>
inline __m128i EscapeFlips(__m128i x, std::index_sequence<I...>) {
  __m128i flip = _mm_setzero_si128();
  ((flip = _mm_or_si128(
        flip, _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(big5::kTexSpecialTrails[I]))),
                            _mm_set1_epi8(static_cast<char>(big5::kTexSpecialTrails[I] ^
                                                            kEscapeTrail[big5::kTexSpecialTrails[I]]))))),
   ...);
  return flip;
}

// Sixteen bytes at a time. A window that starts with single bytes is copied whole and the output
// advances to its first first-byte; one that starts with first bytes at every other position holds that
// many whole characters: each 16-bit pair is interleaved with "\a" and a second byte that TeX treats
// specially becomes its digit (first bytes are above 0x80 and never equal one of those characters).
// A step stores up to 32 bytes but keeps only those it accounts for; the next step overwrites the rest.
inline size_t RewriteWindow(const uint8_t* in, uint8_t*& out) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i first = _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0x80))),
                                         _mm_cmplt_epi8(x, _mm_setzero_si128()));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(first));
  if ((mask & 1) == 0) {
    const unsigned singles = mask ? static_cast<unsigned>(__builtin_ctz(mask)) : 16;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
    out += singles;
    return singles;
  }
  const unsigned breaks = ~mask & 0x5555;
  const unsigned pairs = breaks ? static_cast<unsigned>(__builtin_ctz(breaks)) / 2 : 8;
  // The special characters differ, so at most one of them hits a byte: flip that byte into its digit.
  const __m128i flip = EscapeFlips(x, std::make_index_sequence<big5::kTexSpecialTrails.size()>{});
  const __m128i y = _mm_xor_si128(x, flip);
  const __m128i control = _mm_set1_epi16('\\' | ('a' << 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(control, y));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(control, y));
  out += 4 * pairs;
  return 2 * pairs;
}
#endif

}  // namespace

size_t Rewriter::Rewrite(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t* o = out;
  size_t i = 0;
  if (trail_due_ && n > 0) {
    *o++ = kEscapeTrail[in[i++]];
    trail_due_ = false;
  }
#if defined(__SSE2__)
  // So far at most 2i + 1 bytes are written; a window's 32 stored bytes stay within 2n.
  while (i + 16 <= n) i += RewriteWindow(in + i, o);
#endif
  while (i < n) {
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
    *o++ = kEscapeTrail[in[i++]];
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

TransformStatus Transform(std::FILE* src, const BlockSink& write) {
  // Whole blocks go straight from the file into this buffer; stdio's own buffering only adds a copy.
  std::setvbuf(src, nullptr, _IONBF, 0);
  std::unique_ptr<uint8_t[]> in(new uint8_t[kBlock]);
  std::unique_ptr<uint8_t[]> out(new uint8_t[Rewriter::MaxOutput(kBlock)]);
  Rewriter r;
  for (;;) {
    const size_t n = std::fread(in.get(), 1, kBlock, src);
    if (n > 0) {
      const size_t m = r.Rewrite(in.get(), n, out.get());
      if (!write(out.get(), m)) return TransformStatus::kWriteError;
    }
    if (n < kBlock) {
      if (std::ferror(src)) return TransformStatus::kReadError;
      if (std::feof(src)) break;
    }
  }
  return TransformStatus::kDone;
}

TransformStatus Transform(std::FILE* src, std::FILE* dst) {
  std::setvbuf(dst, nullptr, _IONBF, 0);
  const TransformStatus status =
      Transform(src, [dst](const uint8_t* bytes, size_t n) { return std::fwrite(bytes, 1, n, dst) == n; });
  if (status == TransformStatus::kDone && std::fflush(dst) != 0) return TransformStatus::kWriteError;
  return status;
}

}  // namespace preprocessor
