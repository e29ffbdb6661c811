#include "converter/change.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "big5/marker.h"
#include "big5/subfont.h"
#include "converter/change_pass.h"
#include "dvi/commands.h"
#include "dvi/opcodes.h"

namespace converter {
namespace {

constexpr int64_t kMaxOffset = std::numeric_limits<int32_t>::max();

}  // namespace

int32_t ChangePass::NextSubfontNumber() {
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

void ChangePass::specialarrange(int subfont, int code) {
  chinese = true;
  Slot& slot = contexts_[context_].slots[subfont];
  if (slot.fontn < 0) {
    const Context& x = contexts_[context_];
    TexFont f;
    f.name = big5::SubfontName(x.facename, subfont);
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
    WriteFontDef(out_, fontarray.back());  // inside the page, before its first use
  }
  curfontn = slot.fontn;
  if (curfontn != oldcfontn) arrangefontn(curfontn);
  uint8_t* d = out_.Room();
  d[0] = dvi::set1;
  d[1] = static_cast<uint8_t>(code);
  out_.Advance(2);
  oldcfontn = curfontn;
}

void ChangePass::MarkerTest(int64_t pages_end) {
  // The byte 77 at `curloc`: the letter M, or the start of a marker. The look-ahead stays inside the
  // pages.
  const uint8_t* p = src_ + curloc;
  big5::MarkerParts m;
  // Bytes outside the Big5 ranges are no character of any subfont: the marker stays as it is.
  const uint16_t sc =
      big5::MatchMarker(p, pages_end - curloc, m) ? markers_.Lookup(m.lead, m.escaped_trail) : 0;
  if (sc == 0) {
    TextCharacterStep();
    out_.Room()[0] = big5::kMarkerLetter;
    out_.Advance(1);
    oldcfontn = -1;
    ++curloc;
    return;
  }
  // The whole marker at once: the character in place of the M, the move as it is, the special dropped.
  specialarrange(sc >> 8, sc & 0xFF);
  out_.PutSmall(p + 1, static_cast<size_t>(m.move_length));
  curloc += m.length;
}

bool ChangePass::Run(Walk walk, std::string& error) {
  const dvi::DviValues& v = source_.values;
  const int64_t pages_end = v.postloc;
  const dvi::ByteReader file(std::span<const uint8_t>(src_, static_cast<size_t>(fsize_)));
  auto fail = [&](const std::string& message) {
    error = message;
    return false;
  };
  auto command_error = [&]() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "command error at byte %lld", static_cast<long long>(curloc));
    return fail(buf);
  };

  dvi::Command c;
  while (curloc < pages_end) {
    if (walk == Walk::kFast) {
      FastCommands(pages_end);
      if (curloc >= pages_end) break;
    }
    // A command must lie inside the pages: one that runs into the postamble, or past the end of the file,
    // is a command error.
    if (!dvi::DecodeCommand(file, curloc, c) || c.length > pages_end - curloc) return command_error();
    switch (c.kind) {
      case dvi::Kind::SetChar:
        if (c.op == big5::kMarkerLetter) {
          MarkerTest(pages_end);
        } else if (c.op < dvi::set1) {
          // A run of set_char commands: the step before the first one covers them all.
          TextCharacterStep();
          int64_t end = curloc + 1;
          while (end < pages_end && src_[end] < dvi::set1 && src_[end] != big5::kMarkerLetter) ++end;
          Copy(end - curloc);
          oldcfontn = -1;
        } else {
          TextCharacterStep();
          Copy(c.length);
          oldcfontn = -1;
        }
        break;
      case dvi::Kind::PutChar:
        TextCharacterStep();
        Copy(c.length);
        oldcfontn = -1;
        break;
      case dvi::Kind::Bop: {
        if (out_.tloc() > kMaxOffset) return fail("target too large");
        const int32_t here = static_cast<int32_t>(out_.tloc());
        out_.Put(src_ + curloc, 41);
        out_.Long4(prevloc);
        prevloc = here;
        curloc += c.length;
        ++bops_;
        break;
      }
      case dvi::Kind::Fnt:
        SelectSourceFont(c.value);
        Copy(c.length);
        break;
      case dvi::Kind::Post:
      case dvi::Kind::PostPost:
      case dvi::Kind::Undefined:
        // post and post_post: the pages end here, before the postamble that the check found. 250 to 255
        // are no command at all; copied, they would make a target that no DVI reader takes.
        return command_error();
      case dvi::Kind::SetRule:
      case dvi::Kind::PutRule:
      case dvi::Kind::Nop:
      case dvi::Kind::Eop:
      case dvi::Kind::Push:
      case dvi::Kind::Pop:
      case dvi::Kind::Right:
      case dvi::Kind::W:
      case dvi::Kind::X:
      case dvi::Kind::Down:
      case dvi::Kind::Y:
      case dvi::Kind::Z:
      case dvi::Kind::Xxx:
      case dvi::Kind::FntDef:
      case dvi::Kind::Pre:
        // Nothing the pass keeps: copied as they are (a special that is no marker's stays).
        Copy(c.length);
        break;
    }
  }
  if (bops_ != v.pagecount) return fail("page count error");

  // post, with the target's last bop; the rest of the postamble as it is.
  if (out_.tloc() > kMaxOffset) return fail("target too large");
  const int32_t postloc = static_cast<int32_t>(out_.tloc());
  out_.Byte(dvi::post);
  out_.Long4(prevloc);
  out_.Put(src_ + v.postloc + 5, 24);
  out_.Put(src_ + v.postloc + 29, static_cast<size_t>(v.postpostloc - (v.postloc + 29)));

  for (size_t i = efontcount; i < fontarray.size(); ++i) WriteFontDef(out_, fontarray[i]);
  out_.Byte(dvi::post_post);
  out_.Long4(postloc);
  out_.Byte(v.id);
  const int64_t padding = 4 + (4 - out_.tloc() % 4) % 4;
  for (int64_t i = 0; i < padding; ++i) out_.Byte(dvi::kTrailer);
  if (out_.tloc() > kMaxOffset) return fail("target too large");
  if (!out_.Flush()) return fail("write error");
  return true;
}

bool change(const dvi::ByteReader& file, const SourceDvi& source, const TessaroConfig& config,
            const ChecksumLookup& getchecksum, const TargetFlush& flush, std::string& error, Walk walk) {
  error.clear();
  ChangePass pass(file, source, config, getchecksum, flush);
  return pass.Run(walk, error);
}

}  // namespace converter
