#include "converter/change.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "big5/marker_numbering.h"
#include "big5/subfont.h"
#include "dvi/commands.h"
#include "dvi/opcodes.h"

namespace converter {
namespace {

using namespace dvi;
using big5::MarkerNumbering;
using big5::SubfontName;

constexpr int64_t kMaxOffset = std::numeric_limits<int32_t>::max();

// Collects the target in a buffer of its own and hands it on in large pieces; counts `tloc`.
class TargetBuffer {
 public:
  explicit TargetBuffer(const TargetFlush& flush) : flush_(flush), buf_(1 << 20) {}

  // Room for n (at most kSmall) more bytes, written through the pointer and then counted with Advance.
  static constexpr size_t kSmall = 64;
  uint8_t* Room() {
    if (buf_.size() - used_ < kSmall) Flush();
    return buf_.data() + used_;
  }
  void Advance(size_t n) {
    used_ += n;
    tloc_ += static_cast<int64_t>(n);
  }
  // Commands of a few bytes: copied without a call.
  void PutSmall(const uint8_t* p, size_t n) {
    uint8_t* d = Room();
    for (size_t i = 0; i < n; ++i) d[i] = p[i];
    Advance(n);
  }

  void Put(const uint8_t* p, size_t n) {
    if (n > buf_.size() - used_) {
      Flush();
      if (n > buf_.size()) {
        Emit(p, n);
        tloc_ += static_cast<int64_t>(n);
        return;
      }
    }
    std::memcpy(buf_.data() + used_, p, n);
    used_ += n;
    tloc_ += static_cast<int64_t>(n);
  }
  void Byte(uint8_t b) {
    if (used_ == buf_.size()) Flush();
    buf_[used_++] = b;
    ++tloc_;
  }
  void Long4(int32_t v) {
    uint8_t b[4];
    long4set(b, v);
    Put(b, 4);
  }
  bool Flush() {
    if (used_ > 0) Emit(buf_.data(), used_);
    used_ = 0;
    return ok_;
  }
  int64_t tloc() const { return tloc_; }

  // For the pass's fast loop, which writes through a pointer of its own: where the next byte goes, the
  // last place from which kSmall more bytes still fit, and the pointer handed back when it is done.
  uint8_t* cursor() { return buf_.data() + used_; }
  uint8_t* limit() { return buf_.data() + buf_.size() - kSmall; }
  uint8_t* end() { return buf_.data() + buf_.size(); }
  void SetCursor(uint8_t* p) {
    const size_t used = static_cast<size_t>(p - buf_.data());
    tloc_ += static_cast<int64_t>(used - used_);
    used_ = used;
  }

 private:
  void Emit(const uint8_t* p, size_t n) {
    if (ok_ && !flush_(std::span<const uint8_t>(p, n))) ok_ = false;
  }

  const TargetFlush& flush_;
  std::vector<uint8_t> buf_;
  size_t used_ = 0;
  int64_t tloc_ = 0;
  bool ok_ = true;
};

// Subfont numbers of characters inside the Big5 ranges run from 1 to 58.
constexpr int kSubfontSlots = 64;

// One subfont as the pass needs it at each of its characters.
struct Slot {
  uint64_t select = 0;  // the bytes of the subfont's selection, in memory order
  int32_t fontn = -1;   // its number; -1 while it does not exist
  uint8_t selectlen = 0;
};

// What the current text font gives a Chinese character: its map entry's face and design size and its
// own at size. A subfont is known by name, at size and design size, and the name follows from face and
// subfont number, so each such triple keeps its subfonts by number.
struct Context {
  std::string facename;
  int32_t atsize = 0;
  int32_t designsize = 0;
  std::array<Slot, kSubfontSlots> slots;
};

// Writes the shortest selection of font n at o; gives the place after it.
uint8_t* PutSelection(uint8_t* o, int32_t n) {
  if (n >= 0 && n <= 63) {
    *o++ = static_cast<uint8_t>(fnt_num_0 + n);
  } else if (n >= 0 && n <= 255) {
    *o++ = fnt1;
    *o++ = static_cast<uint8_t>(n);
  } else if (n >= 0 && n <= 65535) {
    *o++ = static_cast<uint8_t>(fnt1 + 1);
    uint2set(o, static_cast<uint32_t>(n));
    o += 2;
  } else if (n >= 0 && n <= 16777215) {
    *o++ = static_cast<uint8_t>(fnt1 + 2);
    uint3set(o, static_cast<uint32_t>(n));
    o += 3;
  } else {
    *o++ = fnt4;
    long4set(o, n);
    o += 4;
  }
  return o;
}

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

class Rewriter {
 public:
  Rewriter(const ByteReader& file, const SourceDvi& source, const TessaroConfig& config,
           const ChecksumLookup& getchecksum, const TargetFlush& flush)
      : src_(file.data()),
        fsize_(file.size()),
        source_(source),
        getchecksum_(getchecksum),
        out_(flush),
        fontarray(source.fontarray),
        efontcount(source.fontarray.size()),
        maxfontn(source.maxfontn) {
    static const map kFallback{"", "mingrel", 655360};
    const int mapcount = std::min<int>(config.mapcount, static_cast<int>(config.maparray.size()) - 1);
    const map& fallback = mapcount >= 0 ? config.maparray[mapcount] : kFallback;
    fontcontext_.reserve(efontcount);
    for (size_t i = 0; i < efontcount; ++i) {
      const TexFont& f = fontarray[i];
      firstfont_.emplace(f.fontn, i);  // the first definition of a number wins
      const map* entry = &fallback;
      for (int j = 0; j < mapcount; ++j) {
        if (config.maparray[j].prefix == f.prefix) {
          entry = &config.maparray[j];
          break;
        }
      }
      fontcontext_.push_back(ContextFor(entry->facename, f.atsize, entry->designsize));
    }
    // Before the first selection, and for a font the postamble does not define: the default entry, at
    // its own design size.
    defaultcontext_ = ContextFor(fallback.facename, fallback.designsize, fallback.designsize);
    context_ = defaultcontext_;
  }

  bool Run(std::string& error);

 private:
  int ContextFor(const std::string& facename, int32_t atsize, int32_t designsize) {
    for (size_t i = 0; i < contexts_.size(); ++i) {
      const Context& c = contexts_[i];
      if (c.atsize == atsize && c.designsize == designsize && c.facename == facename) {
        return static_cast<int>(i);
      }
    }
    Context c;
    c.facename = facename;
    c.atsize = atsize;
    c.designsize = designsize;
    contexts_.push_back(std::move(c));
    return static_cast<int>(contexts_.size() - 1);
  }

  // Before a character of the text font: back from a subfont to the text font.
  void TextCharacterStep() {
    if (chinese) {
      chinese = false;
      curfontn = efontn;
      arrangefontn(curfontn);
    }
  }

  void SelectSourceFont(int32_t k) {
    oldcfontn = -1;
    curfontn = efontn = k;
    chinese = false;
    auto it = firstfont_.find(k);
    context_ = it == firstfont_.end() ? defaultcontext_ : fontcontext_[it->second];
  }

  void MarkerTest(int64_t pages_end);
  void FastCommands(int64_t pages_end);
  void specialarrange(int subfont, int code);
  void arrangefontn(int32_t n);
  void WriteFontDef(const TexFont& f);
  int32_t NextSubfontNumber();
  void Copy(int64_t n) {
    if (n <= static_cast<int64_t>(TargetBuffer::kSmall)) {
      out_.PutSmall(src_ + curloc, static_cast<size_t>(n));
    } else {
      out_.Put(src_ + curloc, static_cast<size_t>(n));
    }
    curloc += n;
  }

  const uint8_t* src_;
  int64_t fsize_;
  const SourceDvi& source_;
  const ChecksumLookup& getchecksum_;
  TargetBuffer out_;
  const MarkerNumbering markers_;

  std::vector<TexFont> fontarray;
  size_t efontcount;
  int32_t maxfontn;
  std::unordered_map<int32_t, size_t> firstfont_;
  std::vector<int> fontcontext_;
  std::vector<Context> contexts_;
  int defaultcontext_ = 0;
  int context_ = 0;

  int64_t curloc = 0;
  int32_t prevloc = -1;
  int32_t efontn = 0;
  int32_t curfontn = 0;
  // -1 rather than 0 at the start: a subfont numbered 0 (a source without fonts) must still be selected.
  int32_t oldcfontn = -1;
  bool chinese = false;
  int32_t bops_ = 0;
};

void Rewriter::arrangefontn(int32_t n) {
  uint8_t* o = out_.Room();
  out_.Advance(static_cast<size_t>(PutSelection(o, n) - o));
}

void Rewriter::WriteFontDef(const TexFont& f) {
  uint8_t b[5];
  int width = 4;
  if (f.fontn >= 0 && f.fontn <= 255) {
    width = 1;
    b[1] = static_cast<uint8_t>(f.fontn);
  } else if (f.fontn >= 0 && f.fontn <= 65535) {
    width = 2;
    uint2set(b + 1, static_cast<uint32_t>(f.fontn));
  } else if (f.fontn >= 0 && f.fontn <= 16777215) {
    width = 3;
    uint3set(b + 1, static_cast<uint32_t>(f.fontn));
  } else {
    long4set(b + 1, f.fontn);
  }
  b[0] = static_cast<uint8_t>(fnt_def1 + width - 1);
  out_.Put(b, static_cast<size_t>(1 + width));
  out_.Long4(static_cast<int32_t>(f.checksum));
  out_.Long4(f.atsize);
  out_.Long4(f.designsize);
  out_.Byte(f.arealen);
  out_.Byte(f.namelen);
  out_.Put(reinterpret_cast<const uint8_t*>(f.area.data()), f.area.size());
  out_.Put(reinterpret_cast<const uint8_t*>(f.name.data()), f.name.size());
}

int32_t Rewriter::NextSubfontNumber() {
  if (maxfontn < std::numeric_limits<int32_t>::max()) return ++maxfontn;
  // Every number above the largest one is taken: the smallest number from 0 that no font has.
  std::vector<int32_t> used;
  for (const TexFont& f : fontarray) {
    if (f.fontn >= 0) used.push_back(f.fontn);
  }
  std::sort(used.begin(), used.end());
  int32_t n = 0;
  for (int32_t u : used) {
    if (u > n) break;
    if (u == n) ++n;
  }
  return n;
}

void Rewriter::specialarrange(int subfont, int code) {
  chinese = true;
  Slot& slot = contexts_[context_].slots[subfont];
  if (slot.fontn < 0) {
    const Context& x = contexts_[context_];
    TexFont f;
    f.name = SubfontName(x.facename, subfont);
    f.namelen = static_cast<uint8_t>(std::min<size_t>(f.name.size(), 255));
    f.name.resize(f.namelen);
    f.fontn = NextSubfontNumber();
    f.checksum = getchecksum_(f.name);
    f.atsize = x.atsize;
    f.designsize = x.designsize;
    uint8_t sel[8] = {};
    slot.selectlen = static_cast<uint8_t>(PutSelection(sel, f.fontn) - sel);
    std::memcpy(&slot.select, sel, sizeof sel);
    slot.fontn = f.fontn;
    fontarray.push_back(std::move(f));
    WriteFontDef(fontarray.back());  // inside the page, before its first use
  }
  curfontn = slot.fontn;
  if (curfontn != oldcfontn) arrangefontn(curfontn);
  uint8_t* d = out_.Room();
  d[0] = set1;
  d[1] = static_cast<uint8_t>(code);
  out_.Advance(2);
  oldcfontn = curfontn;
}

void Rewriter::MarkerTest(int64_t pages_end) {
  // The byte 77 at `curloc`: the letter M, or the start of a marker (M, an optional horizontal move,
  // then a special of exactly the two Big5 bytes). The look-ahead stays inside the pages.
  const uint8_t* p = src_ + curloc;
  const int64_t room = pages_end - curloc;
  int64_t move = 0;  // bytes of the marker's move
  int64_t xxx = -1;  // offset of the marker's special from the M
  if (room >= 2) {
    const uint8_t b = p[1];
    if (b >= right1 && b <= x4) {
      move = 1 + kParamLength[b];
      if (room >= 1 + move + 4 && p[1 + move] == xxx1 && p[2 + move] == 2) xxx = 1 + move;
    } else if (b == xxx1 && room >= 5 && p[2] == 2) {
      xxx = 1;
    }
  }
  // Bytes outside the Big5 ranges are no character of any subfont: the marker stays as it is.
  const uint16_t sc = xxx < 0 ? 0 : markers_.Lookup(p[xxx + 2], p[xxx + 3]);
  if (sc == 0) {
    TextCharacterStep();
    out_.Room()[0] = 'M';
    out_.Advance(1);
    oldcfontn = -1;
    ++curloc;
    return;
  }
  // The whole marker at once: the character in place of the M, the move as it is, the special dropped.
  specialarrange(sc >> 8, sc & 0xFF);
  out_.PutSmall(p + 1, static_cast<size_t>(move));
  curloc += xxx + 4;
}

// The commands that make up almost all of a page (characters, markers of subfonts already defined,
// moves, push and pop), with the pass's state in locals so that it stays in registers. Returns at the
// first command that needs more (or at the end of the pages) with the state written back; what it does
// is exactly what the general loop in Run does for the same commands.
void Rewriter::FastCommands(int64_t pages_end) {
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
  // them, fixed-size copies of 16 bytes stay inside the file.
  const int64_t safe_end = pages_end - 16;
  const MarkerNumbering& markers = markers_;

  while (at < safe_end) {
    if (o > limit) {
      out_.SetCursor(o);
      out_.Flush();
      o = out_.cursor();
      limit = out_.limit();
    }
    const uint8_t op = src[at];
    if (op == 'M') {
      const uint8_t* p = src + at;
      const uint8_t b = p[1];
      int64_t move = -1;  // bytes of the marker's move; -1: no marker
      // TeX's markers mostly move by a register (w0, x0): that case has its own path, in which the
      // marker's length is a constant rather than something to wait for.
      if (b == w0 || b == x0) {
        move = 1;
      } else if (b >= right1 && b <= x4) {
        move = 1 + kParamLength[b];
      } else if (b == xxx1) {
        move = 0;
      }
      const uint8_t* q = p + 1 + move;
      // xxx1 and the length 2 tested as one number: one compare and branch fewer per character.
      const int32_t n = move >= 0 && (q[0] | q[1] << 8) == (xxx1 | 2 << 8) ? markers.Index(q[2], q[3]) : -1;
      if (n < 0) {
        if (chin) {
          chin = false;
          o = PutSelection(o, efont);
        }
        *o++ = 'M';
        old = -1;
        ++at;
        continue;
      }
      const Slot& slot = slots[(n >> 8) + 1];
      if (slot.fontn < 0) break;  // a new subfont: its definition is the general loop's work
      chin = true;
      // Fixed-size copies, advanced by the bytes that count.
      std::memcpy(o, &slot.select, 8);
      o += slot.fontn != old ? slot.selectlen : 0;
      o[0] = set1;
      o[1] = static_cast<uint8_t>(n);
      std::memcpy(o + 2, p + 1, 8);
      old = slot.fontn;
      if (move == 1) {
        o += 3;
        at += 6;
      } else {
        o += 2 + move;
        at += 1 + move + 4;
      }
      // A move or push that follows the character (the glue between characters) is copied here without
      // a branch, as a copy that counts for 0 bytes when something else follows. Its length comes from
      // a constant in a register rather than from kPlainLength: the place of the next command waits on
      // it, and a shift is quicker than a second dependent load.
      const uint32_t g = static_cast<uint32_t>(src[at]) - push;
      const int64_t next = at < safe_end && g < 16 ? static_cast<int64_t>(kGlueLengths >> (4 * g) & 15) : 0;
      std::memcpy(o, src + at, 16);
      o += next;
      at += next;
    } else if (op < set1) {
      if (chin) {
        chin = false;
        o = PutSelection(o, efont);
      }
      int64_t end = at + 1;
      while (end < pages_end && src[end] < set1 && src[end] != 'M') ++end;
      const int64_t n = end - at;
      if (n <= 16) {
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
      std::memcpy(o, src + at, 16);  // at most 9 bytes count
      o += n;
      at += n;
    } else {
      break;
    }
  }
  curloc = at;
  oldcfontn = old;
  chinese = chin;
  out_.SetCursor(o);
}

bool Rewriter::Run(std::string& error) {
  const DviValues& v = source_.values;
  const int64_t pages_end = v.postloc;
  ByteReader file(std::span<const uint8_t>(src_, static_cast<size_t>(fsize_)));
  auto fail = [&](const std::string& message) {
    error = message;
    return false;
  };
  auto command_error = [&]() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "command error at byte %lld", static_cast<long long>(curloc));
    return fail(buf);
  };

  while (curloc < pages_end) {
    FastCommands(pages_end);
    if (curloc >= pages_end) break;
    const uint8_t op = src_[curloc];
    if (op < set1 && op != 'M') {
      // A run of set_char commands: the step before the first one covers them all.
      TextCharacterStep();
      int64_t end = curloc + 1;
      while (end < pages_end && src_[end] < set1 && src_[end] != 'M') ++end;
      Copy(end - curloc);
      oldcfontn = -1;
      continue;
    }
    if (op == 'M') {
      MarkerTest(pages_end);
      continue;
    }
    int64_t length = 1 + kParamLength[op];
    int32_t fontn = op - fnt_num_0;
    if (op == xxx1) {
      if (pages_end - curloc >= 2) length = 2 + src_[curloc + 1];
    } else if ((op > xxx1 && op <= fnt_def4) || op == pre || (op >= fnt1 && op <= fnt4)) {
      Command c;
      if (!DecodeCommand(file, curloc, c)) return command_error();
      length = c.length;
      fontn = c.value;
    }
    if (length > pages_end - curloc) return command_error();

    if (op <= set4 || (op >= put1 && op <= put4)) {
      TextCharacterStep();
      Copy(length);
      oldcfontn = -1;
    } else if (op == bop) {
      if (out_.tloc() > kMaxOffset) return fail("target too large");
      const int32_t here = static_cast<int32_t>(out_.tloc());
      out_.Put(src_ + curloc, 41);
      out_.Long4(prevloc);
      prevloc = here;
      curloc += length;
      ++bops_;
    } else if (op >= fnt_num_0 && op <= fnt4) {
      SelectSourceFont(fontn);
      Copy(length);
    } else if (op >= post) {
      // post and post_post: the pages end here, before the postamble that the check found. 250 to 255
      // are no command at all; copied, they would make a target that no DVI reader takes.
      return command_error();
    } else {
      Copy(length);
    }
  }
  if (bops_ != v.pagecount) return fail("page count error");

  // post, with the target's last bop; the rest of the postamble as it is.
  if (out_.tloc() > kMaxOffset) return fail("target too large");
  const int32_t postloc = static_cast<int32_t>(out_.tloc());
  out_.Byte(post);
  out_.Long4(prevloc);
  out_.Put(src_ + v.postloc + 5, 24);
  out_.Put(src_ + v.postloc + 29, static_cast<size_t>(v.postpostloc - (v.postloc + 29)));

  for (size_t i = efontcount; i < fontarray.size(); ++i) WriteFontDef(fontarray[i]);
  out_.Byte(post_post);
  out_.Long4(postloc);
  out_.Byte(v.id);
  const int64_t padding = 4 + (4 - out_.tloc() % 4) % 4;
  for (int64_t i = 0; i < padding; ++i) out_.Byte(kTrailer);
  if (out_.tloc() > kMaxOffset) return fail("target too large");
  if (!out_.Flush()) return fail("write error");
  return true;
}

}  // namespace

bool change(const ByteReader& file, const SourceDvi& source, const TessaroConfig& config,
            const ChecksumLookup& getchecksum, const TargetFlush& flush, std::string& error) {
  error.clear();
  Rewriter pass(file, source, config, getchecksum, flush);
  return pass.Run(error);
}

}  // namespace converter
