// The fast loop of the pass: the commands that make up almost all of a page, with the pass's state in
// locals.
#include <algorithm>
#include <cstring>

#include "big5/marker.h"
#include "converter/change_pass.h"
#include "dvi/opcodes.h"

namespace converter {
namespace {

using namespace dvi;

// Commands of a fixed length that change nothing the pass keeps (rules, nop, eop, push, pop and moves):
// their whole length; 0 for every other command.
constexpr std::array<uint8_t, 256> MakePlainLengths() {
  std::array<uint8_t, 256> plain{};
  for (int op : {int{set_rule}, int{put_rule}, int{nop}})
    plain[op] = static_cast<uint8_t>(1 + kParamLength[op]);
  for (int op = eop; op <= z4; ++op) plain[op] = static_cast<uint8_t>(1 + kParamLength[op]);
  return plain;
}
constexpr std::array<uint8_t, 256> kPlainLength = MakePlainLengths();

// kPlainLength of push, pop and the horizontal moves (the 16 opcodes from push on), four bits each, for
// the glue after a Chinese character in the fast loop.
constexpr uint64_t MakeGlueLengths() {
  uint64_t k = 0;
  for (int op = push; op < push + 16; ++op) k |= uint64_t{kPlainLength[op]} << (4 * (op - push));
  return k;
}
constexpr uint64_t kGlueLengths = MakeGlueLengths();

}  // namespace

void ChangePass::FastCommands(int64_t pages_end, int64_t stop) {
  if (mode_ == PassMode::kCollect) {
    FastLoop<false>(pages_end, stop);
  } else {
    FastLoop<true>(pages_end, stop);
  }
}

// The commands that make up almost all of a page (characters, markers of subfonts already defined,
// moves, push and pop), with the pass's state in locals so that it stays in registers. Returns at the
// first command that needs more (or at the end of the pages) with the state written back; what it does
// is exactly what the general loop in Run does for the same commands. Without kWrite (a walk that only
// collects the subfonts' first uses) it walks the same commands and writes nothing.
template <bool kWrite>
void ChangePass::FastLoop(int64_t pages_end, int64_t stop) {
  const uint8_t* const src = src_;
  int64_t at = curloc;
  uint8_t* o = out_.cursor();
  uint8_t* limit = out_.limit();
  int32_t old = oldcfontn;
  bool chin = chinese;
  const int32_t efont = efontn;
  const Context& x = contexts_[context_];
  const Slot* const slots = x.slots.data();
  // The last 16 bytes of the pages are left to the general loop, which checks every look-ahead; before
  // them, fixed-size copies of 16 bytes stay inside the file. A range of pages stops the loop at its end
  // too (which is a bop, where the loop would stop anyway).
  const int64_t safe_end = std::min(pages_end - 16, stop);
  const big5::MarkerNumbering& markers = markers_;

  while (at < safe_end) {
    if (kWrite && o > limit) {
      out_.SetCursor(o);
      out_.Flush();
      o = out_.cursor();
      limit = out_.limit();
    }
    const uint8_t op = src[at];
    if (op == big5::kMarkerLetter) {
      // The marker grammar of big5/marker.h, without its bounds checks: the 16 bytes from `at` are inside
      // the pages.
      const uint8_t* p = src + at;
      const uint8_t b = p[1];
      // TeX's markers mostly move by a register (w0, x0): that case has its own path, in which the
      // marker's length is a constant rather than something to wait for.
      const int64_t move = b == w0 || b == x0 ? 1 : big5::MarkerMoveLength(b);  // -1: no marker
      const uint8_t* q = p + 1 + move;
      // xxx1 and the length 2 tested as one number: one compare and branch fewer per character.
      const int32_t n = move >= 0 && (q[0] | q[1] << 8) == (xxx1 | big5::kMarkerSpecialLength << 8)
                            ? markers.Index(q[2], q[3])
                            : -1;
      if (n < 0) {
        if (chin) {
          chin = false;
          if (kWrite) o = PutSelection(o, efont);
        }
        if (kWrite) *o++ = big5::kMarkerLetter;
        old = -1;
        ++at;
        continue;
      }
      const Slot& slot = slots[(n >> 8) + 1];
      // A new subfont (its definition), or a character whose advance is made exact: the general loop's
      // work.
      if (slot.fontn < 0 || slot.width != nullptr) break;
      chin = true;
      if (kWrite) {
        // Fixed-size copies, advanced by the bytes that count.
        std::memcpy(o, &slot.select, 8);
        o += slot.fontn != old ? slot.selectlen : 0;
        o[0] = set1;
        o[1] = static_cast<uint8_t>(n);
        std::memcpy(o + 2, p + 1, 8);
      }
      old = slot.fontn;
      if (move == 1) {
        if (kWrite) o += 3;
        at += 6;
      } else {
        if (kWrite) o += 2 + move;
        at += 1 + move + 4;
      }
      // A move or push that follows the character (the glue between characters) is copied here without
      // a branch, as a copy that counts for 0 bytes when something else follows. Its length comes from
      // a constant in a register rather than from kPlainLength: the place of the next command waits on
      // it, and a shift is quicker than a second dependent load.
      const uint32_t g = static_cast<uint32_t>(src[at]) - push;
      const int64_t next = at < safe_end && g < 16 ? static_cast<int64_t>(kGlueLengths >> (4 * g) & 15) : 0;
      if (kWrite) {
        std::memcpy(o, src + at, 16);
        o += next;
      }
      at += next;
    } else if (op < set1) {
      if (chin) {
        chin = false;
        if (kWrite) o = PutSelection(o, efont);
      }
      int64_t end = at + 1;
      while (end < pages_end && src[end] < set1 && src[end] != big5::kMarkerLetter) ++end;
      const int64_t n = end - at;
      if (!kWrite) {
      } else if (n <= 16) {
        std::memcpy(o, src + at, 16);  // the output has kSmall bytes of room
        o += n;
      } else if (n <= out_.end() - o) {
        std::memcpy(o, src + at, static_cast<size_t>(n));
        o += n;
      } else {
        out_.SetCursor(o);
        out_.Put(src + at, static_cast<size_t>(n));
        o = out_.cursor();
        limit = out_.limit();
      }
      at = end;
      old = -1;
    } else if (const int64_t n = kPlainLength[op]; n > 0) {
      if (kWrite) {
        std::memcpy(o, src + at, 16);  // at most 9 bytes count
        o += n;
      }
      at += n;
    } else {
      break;
    }
  }
  curloc = at;
  oldcfontn = old;
  chinese = chin;
  if (kWrite) out_.SetCursor(o);
}

template void ChangePass::FastLoop<true>(int64_t, int64_t);
template void ChangePass::FastLoop<false>(int64_t, int64_t);

}  // namespace converter
