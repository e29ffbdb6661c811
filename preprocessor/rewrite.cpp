#include "preprocessor/rewrite.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "io/in_order.h"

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

size_t PieceEnd(const uint8_t* in, size_t n) {
  for (size_t i = n; i > 0; --i) {
    if (in[i - 1] <= kLastSingleByte) return i;
  }
  return 0;
}

namespace {

// A buffer that grows without clearing what it gains: every byte is written before it is read.
struct Bytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0, capacity = 0;
  void Reserve(size_t n) {
    if (n <= capacity) return;
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[n]);
    if (size > 0) std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    capacity = n;
  }
};

// One piece of the source on its way through the threads: read, rewritten, written.
struct Piece {
  Bytes in, out;
  bool done = false;  // under the pipeline's mutex
};

// Each piece starts where a character starts, so a Rewriter of its own gives the bytes of the whole pass.
void RewritePiece(Piece& p) {
  p.out.size = 0;
  p.out.Reserve(Rewriter::MaxOutput(p.in.size));
  Rewriter r;
  p.out.size = r.Rewrite(p.in.data.get(), p.in.size, p.out.data.get());
}

// The worker threads and the pieces handed to them, in source order.
class Pipeline {
 public:
  explicit Pipeline(unsigned jobs) : jobs_(jobs) {}
  ~Pipeline() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  void Submit(Piece* p) {
    if (threads_.empty()) {
      for (unsigned i = 0; i < jobs_; ++i) threads_.emplace_back([this] { Work(); });
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      p->done = false;
      todo_.push_back(p);
    }
    work_.notify_one();
  }
  bool Done(const Piece* p) {
    std::lock_guard<std::mutex> lock(mu_);
    return p->done;
  }
  void Wait(const Piece* p) {
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [p] { return p->done; });
  }

 private:
  void Work() {
    for (;;) {
      Piece* p;
      {
        std::unique_lock<std::mutex> lock(mu_);
        work_.wait(lock, [this] { return stop_ || !todo_.empty(); });
        if (stop_) return;  // after a failure: the pieces left are never written
        p = todo_.front();
        todo_.pop_front();
      }
      RewritePiece(*p);
      {
        std::lock_guard<std::mutex> lock(mu_);
        p->done = true;
      }
      done_.notify_all();
    }
  }

  unsigned jobs_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable work_, done_;
  std::deque<Piece*> todo_;
  bool stop_ = false;
};

TransformStatus TransformPieces(std::FILE* src, const BlockSink& write, unsigned jobs, size_t piece_bytes,
                                int& error) {
  // Enough pieces in flight to keep the threads busy while the oldest is written, and few enough that
  // their buffers stay in the cache and are not faulted in afresh.
  const size_t most = std::min<size_t>(2 * size_t{jobs} + 2, 8);
  std::deque<std::unique_ptr<Piece>> flight;
  std::vector<std::unique_ptr<Piece>> spare;
  Bytes carry;  // the bytes after the last piece's end: read, not yet handed out
  Pipeline pipeline(jobs);
  bool eof = false;
  bool first = true;
  auto put = [&](const Piece& p) {
    if (p.out.size == 0 || write(p.out.data.get(), p.out.size)) return true;
    error = errno;
    return false;
  };
  for (;;) {
    if (!flight.empty() && (eof || flight.size() >= most || pipeline.Done(flight.front().get()))) {
      pipeline.Wait(flight.front().get());
      if (!put(*flight.front())) return TransformStatus::kWriteError;
      spare.push_back(std::move(flight.front()));
      flight.pop_front();
      continue;
    }
    if (eof) break;
    std::unique_ptr<Piece> p;
    if (spare.empty()) {
      p = std::make_unique<Piece>();
    } else {
      p = std::move(spare.back());
      spare.pop_back();
    }
    std::swap(p->in, carry);
    // Reads until the piece holds a place where a character starts, or the source ends.
    size_t end = 0;
    while (!eof) {
      p->in.Reserve(p->in.size + piece_bytes);
      const size_t n = std::fread(p->in.data.get() + p->in.size, 1, piece_bytes, src);
      p->in.size += n;
      if (n < piece_bytes) {
        if (std::ferror(src)) {
          error = errno;
          return TransformStatus::kReadError;
        }
        eof = true;
        end = p->in.size;
        break;
      }
      if ((end = PieceEnd(p->in.data.get(), p->in.size)) > 0) break;
    }
    carry.size = 0;
    carry.Reserve(std::max(p->in.size - end, piece_bytes));
    carry.size = p->in.size - end;
    if (carry.size > 0) std::memcpy(carry.data.get(), p->in.data.get() + end, carry.size);
    p->in.size = end;
    if (first && eof) {
      // A source within one piece: rewriting it here costs less than starting a thread.
      RewritePiece(*p);
      return put(*p) ? TransformStatus::kDone : TransformStatus::kWriteError;
    }
    first = false;
    if (p->in.size == 0) continue;
    pipeline.Submit(p.get());
    flight.push_back(std::move(p));
  }
  return TransformStatus::kDone;
}

// The first place from `at` on where a character must start: after a byte up to 0x80, or the end.
size_t NextStart(std::span<const uint8_t> src, size_t at) {
  while (at < src.size() && src[at - 1] > kLastSingleByte) ++at;
  return std::min(at, src.size());
}

TransformStatus TransformHeld(std::span<const uint8_t> src, const BlockSink& write, unsigned jobs,
                              size_t piece_bytes, const SourceHints& hints, int& error) {
  piece_bytes = std::max<size_t>(piece_bytes, 1);
  auto put = [&](const Piece& p) { return p.out.size == 0 || write(p.out.data.get(), p.out.size); };
  if (jobs <= 1 || src.size() <= piece_bytes) {
    // In blocks, one Rewriter carrying a character split between two of them.
    Piece p;
    Rewriter r;
    for (size_t at = 0; at < src.size();) {
      const size_t n = std::min(kBlock, src.size() - at);
      if (hints.load) hints.load(at, n);
      p.out.Reserve(Rewriter::MaxOutput(n));
      p.out.size = r.Rewrite(src.data() + at, n, p.out.data.get());
      if (!put(p)) {
        error = errno;
        return TransformStatus::kWriteError;
      }
      at += n;
    }
    return TransformStatus::kDone;
  }
  // Piece i runs from the first character start at or after i * piece_bytes to the next one's; every
  // thread finds the same places. Each slot's output buffer is used again: enough slots to keep the
  // writes going, few enough that they stay in the cache and that the threads ahead do not crowd the
  // writing one (measured: 8 slots of 1 MiB pieces beat both 4 and 16).
  const size_t n = (src.size() + piece_bytes - 1) / piece_bytes;
  auto start = [&](size_t i) { return i == 0 ? 0 : i >= n ? src.size() : NextStart(src, i * piece_bytes); };
  const size_t window = std::min<size_t>(2 * size_t{jobs} + 2, 8);
  std::vector<Bytes> out(window);
  const bool ok = io::InOrder(
      jobs, n, window,
      [&](size_t i, size_t slot) {
        const size_t from = start(i), to = start(i + 1);
        Bytes& o = out[slot];
        o.size = 0;
        if (to <= from) return;
        if (hints.load) hints.load(from, to - from);
        o.Reserve(Rewriter::MaxOutput(to - from));
        Rewriter r;
        o.size = r.Rewrite(src.data() + from, to - from, o.data.get());
      },
      [&](size_t, size_t slot) {
        if (out[slot].size == 0 || write(out[slot].data.get(), out[slot].size)) return true;
        error = errno;
        return false;
      });
  return ok ? TransformStatus::kDone : TransformStatus::kWriteError;
}

}  // namespace

TransformStatus Transform(std::span<const uint8_t> src, const BlockSink& write, unsigned jobs,
                          size_t piece_bytes, const SourceHints& hints) {
  int error = 0;
  const TransformStatus status = TransformHeld(src, write, jobs, piece_bytes, hints, error);
  // The threads have been joined by now; errno tells what failed, not what the joining left.
  if (status != TransformStatus::kDone) errno = error;
  return status;
}

TransformStatus Transform(std::FILE* src, const BlockSink& write, unsigned jobs, size_t piece_bytes) {
  if (jobs <= 1) return Transform(src, write);
  std::setvbuf(src, nullptr, _IONBF, 0);
  int error = 0;
  const TransformStatus status = TransformPieces(src, write, jobs, std::max<size_t>(piece_bytes, 1), error);
  // The threads have been joined by now; errno tells what failed, not what the joining left.
  if (status != TransformStatus::kDone) errno = error;
  return status;
}

TransformStatus Transform(std::FILE* src, std::FILE* dst) {
  std::setvbuf(dst, nullptr, _IONBF, 0);
  const TransformStatus status =
      Transform(src, [dst](const uint8_t* bytes, size_t n) { return std::fwrite(bytes, 1, n, dst) == n; });
  if (status == TransformStatus::kDone && std::fflush(dst) != 0) return TransformStatus::kWriteError;
  return status;
}

}  // namespace preprocessor
