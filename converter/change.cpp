#include "converter/change.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "converter/subfont.h"
#include "dvi/commands.h"
#include "dvi/opcodes.h"

namespace converter {
namespace {

using namespace dvi;

constexpr int64_t kMaxOffset = std::numeric_limits<int32_t>::max();

// Collects the target in a buffer of its own and hands it on in large pieces; counts `tloc`.
class TargetBuffer {
 public:
  explicit TargetBuffer(const TargetFlush& flush) : flush_(flush), buf_(1 << 20) {}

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

// What the current text font gives a Chinese character: its map entry's face and design size and its
// own at size. A subfont is known by name, at size and design size, and the name follows from face and
// subfont number, so each such triple keeps its subfonts by number.
struct Context {
  std::string facename;
  int32_t atsize = 0;
  int32_t designsize = 0;
  std::array<int32_t, kSubfontSlots> subfont;  // index into `fontarray`, or -1
};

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
    c.subfont.fill(-1);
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
  void specialarrange(uint8_t lead, uint8_t trail);
  void arrangefontn(int32_t n);
  void WriteFontDef(const TexFont& f);
  int32_t NextSubfontNumber();
  void Copy(int64_t n) {
    out_.Put(src_ + curloc, static_cast<size_t>(n));
    curloc += n;
  }

  const uint8_t* src_;
  int64_t fsize_;
  const SourceDvi& source_;
  const ChecksumLookup& getchecksum_;
  TargetBuffer out_;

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
  bool special = false;
  int32_t bops_ = 0;
};

void Rewriter::arrangefontn(int32_t n) {
  if (n >= 0 && n <= 63) {
    out_.Byte(static_cast<uint8_t>(fnt_num_0 + n));
  } else if (n >= 0 && n <= 255) {
    out_.Byte(fnt1);
    out_.Byte(static_cast<uint8_t>(n));
  } else if (n >= 0 && n <= 65535) {
    uint8_t b[3] = {static_cast<uint8_t>(fnt1 + 1)};
    uint2set(b + 1, static_cast<uint32_t>(n));
    out_.Put(b, 3);
  } else if (n >= 0 && n <= 16777215) {
    uint8_t b[4] = {static_cast<uint8_t>(fnt1 + 2)};
    uint3set(b + 1, static_cast<uint32_t>(n));
    out_.Put(b, 4);
  } else {
    out_.Byte(fnt4);
    out_.Long4(n);
  }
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

void Rewriter::specialarrange(uint8_t lead, uint8_t trail) {
  special = true;
  chinese = true;
  const SubfontChar c = DecodeBig5(lead, trail);
  Context& x = contexts_[context_];
  int32_t& slot = x.subfont[c.subfont];
  if (slot < 0) {
    TexFont f;
    f.name = SubfontName(x.facename, c.subfont);
    f.namelen = static_cast<uint8_t>(std::min<size_t>(f.name.size(), 255));
    f.name.resize(f.namelen);
    f.fontn = NextSubfontNumber();
    f.checksum = getchecksum_(f.name);
    f.atsize = x.atsize;
    f.designsize = x.designsize;
    slot = static_cast<int32_t>(fontarray.size());
    fontarray.push_back(std::move(f));
    WriteFontDef(fontarray.back());  // inside the page, before its first use
  }
  curfontn = fontarray[slot].fontn;
  if (curfontn != oldcfontn) arrangefontn(curfontn);
  out_.Byte(set1);
  out_.Byte(static_cast<uint8_t>(c.code));
  oldcfontn = curfontn;
}

void Rewriter::MarkerTest(int64_t pages_end) {
  // The byte 77 at `curloc`: the letter M, or the start of a marker (M, an optional horizontal move,
  // then a special of exactly the two Big5 bytes). The look-ahead stays inside the pages.
  const uint8_t* p = src_ + curloc;
  const int64_t room = pages_end - curloc;
  bool marker = false;
  uint8_t lead = 0, trail = 0;
  if (room >= 2) {
    const uint8_t b = p[1];
    if (b >= right1 && b <= x4) {
      const int64_t x = 2 + kParamLength[b];
      if (room >= x + 4 && p[x] == xxx1 && p[x + 1] == 2) {
        marker = true;
        lead = p[x + 2];
        trail = p[x + 3];
      }
    } else if (b == xxx1 && room >= 5 && p[2] == 2) {
      marker = true;
      lead = p[3];
      trail = p[4];
    }
  }
  // Bytes outside the Big5 ranges are no character of any subfont: the marker stays as it is.
  if (marker && InBig5Range(lead, trail)) {
    specialarrange(lead, trail);
  } else {
    TextCharacterStep();
    out_.Byte('M');
    oldcfontn = -1;
  }
  ++curloc;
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
    Command c;
    const bool variable = (op >= xxx1 && op <= fnt_def4) || op == pre || (op >= fnt_num_0 && op <= fnt4);
    if (variable) {
      if (!DecodeCommand(file, curloc, c)) return command_error();
      length = c.length;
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
      SelectSourceFont(c.value);
      Copy(length);
    } else if (op == xxx1 && special && c.payload_length == 2) {
      special = false;  // the marker's special: dropped
      curloc += length;
    } else if (op == post || op == post_post) {
      return command_error();  // the pages end here, before the postamble that the check found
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
