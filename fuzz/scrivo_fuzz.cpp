// The block-wise rewriting against the plain byte-at-a-time reading, with the blocks cut where the
// input's first two bytes say; and the rewriting in two pieces cut where the threaded pass may cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "preprocessor/rewrite.h"

namespace {

std::string ByteAtATime(const uint8_t* in, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (in[i] > preprocessor::kLastSingleByte) {
      out += "\\a";
      out += static_cast<char>(in[i]);
      if (++i == n) break;
      out += static_cast<char>(preprocessor::EscapeTrail(in[i]));
    } else {
      out += static_cast<char>(in[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t* in = data + 2;
  const size_t n = size - 2;
  const size_t cut1 = n ? data[0] % (n + 1) : 0;
  const size_t cut2 = cut1 + (n - cut1 ? data[1] % (n - cut1 + 1) : 0);
  std::string out(preprocessor::Rewriter::MaxOutput(n) + 2, '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  preprocessor::Rewriter r;
  size_t m = r.Rewrite(in, cut1, o);
  m += r.Rewrite(in + cut1, cut2 - cut1, o + m);
  m += r.Rewrite(in + cut2, n - cut2, o + m);
  if (m > preprocessor::Rewriter::MaxOutput(n)) std::abort();
  out.resize(m);
  if (out != ByteAtATime(in, n)) std::abort();
  // Cut where a piece of the threaded pass may end, each side with a Rewriter of its own.
  const size_t piece = preprocessor::PieceEnd(in, cut1);
  std::string split(preprocessor::Rewriter::MaxOutput(n) + 2, '\0');
  auto* s = reinterpret_cast<uint8_t*>(split.data());
  preprocessor::Rewriter a, b;
  size_t k = a.Rewrite(in, piece, s);
  if (a.trail_due()) std::abort();
  k += b.Rewrite(in + piece, n - piece, s + k);
  split.resize(k);
  if (split != out) std::abort();
  return 0;
}
