#include "converter/change.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "big5/marker.h"
#include "big5/subfont.h"
#include "converter/change_pass.h"
#include "dvi/commands.h"
#include "dvi/opcodes.h"
#include "dvi/pages.h"
#include "io/in_order.h"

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

void ChangePass::SetSlot(Slot& slot, int key, int32_t fontn) {
  uint8_t sel[8] = {};
  slot.selectlen = static_cast<uint8_t>(PutSelection(sel, fontn) - sel);
  std::memcpy(&slot.select, sel, sizeof sel);
  slot.fontn = fontn;
  if (exact_ != nullptr && mode_ != PassMode::kCollect) slot.width = SubfontWidths(key);
}

const int32_t* ChangePass::SubfontWidths(int key) {
  auto [it, made] = subfontwidth_.try_emplace(key);
  std::array<int32_t, 256>& advance = it->second;
  if (made) {
    const Context& x = contexts_[key / kSubfontSlots];
    const dvi::TfmWidths* w = exact_->subfont(big5::SubfontName(x.facename, key % kSubfontSlots));
    for (int c = 0; c < 256; ++c)
      advance[c] = w != nullptr && w->present[c] ? dvi::ScaleFixWord(w->fix[c], x.atsize) : kNoWidth;
  }
  return advance.data();
}

const TexFont& ChangePass::NewSubfont(int key) {
  const Context& x = contexts_[key / kSubfontSlots];
  TexFont f;
  f.name = big5::SubfontName(x.facename, key % kSubfontSlots);
  f.namelen = static_cast<uint8_t>(std::min<size_t>(f.name.size(), 255));
  f.name.resize(f.namelen);
  f.fontn = NextSubfontNumber();
  f.checksum = getchecksum_(f.name);
  f.atsize = x.atsize;
  f.designsize = x.designsize;
  fontarray.push_back(std::move(f));
  return fontarray.back();
}

void ChangePass::specialarrange(int subfont, int code) {
  chinese = true;
  Slot& slot = contexts_[context_].slots[subfont];
  if (slot.fontn < 0) {
    const int key = context_ * kSubfontSlots + subfont;
    if (mode_ == PassMode::kKnown) {
      // Not numbered yet: the walk stops here (WalkPages), and what it wrote is thrown away.
      unknown_subfont_ = true;
      return;
    }
    if (mode_ == PassMode::kCollect) {
      // Any number of its own does: only the order of first uses is kept.
      first_uses_.push_back(key);
      SetSlot(slot, key, key);
    } else {
      const TexFont& f = mode_ == PassMode::kRange ? numbering_->fonts[key] : NewSubfont(key);
      SetSlot(slot, key, f.fontn);
      WriteFontDef(out_, f);  // inside the page, before its first use
    }
  }
  curfontn = slot.fontn;
  if (curfontn != oldcfontn) arrangefontn(curfontn);
  uint8_t* d = out_.Room();
  d[0] = dvi::set1;
  d[1] = static_cast<uint8_t>(code);
  uint8_t* end = d + 2;
  // The character advances by its own width; the marker's M advanced by the text font's.
  if (slot.width != nullptr && mwidth != kNoWidth && slot.width[code] != kNoWidth &&
      slot.width[code] != mwidth) {
    end = PutRight(end, static_cast<int32_t>(static_cast<int64_t>(mwidth) - slot.width[code]));
  }
  out_.Advance(static_cast<size_t>(end - d));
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

bool ChangePass::WalkPages(Walk walk, int64_t stop, std::string& error) {
  const int64_t pages_end = source_.values.postloc;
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
  while (curloc < stop) {
    if (walk == Walk::kFast && known_) {
      FastCommands(pages_end, stop);
      if (curloc >= stop) break;
    }
    // A command must lie inside the pages: one that runs into the postamble, or past the end of the file,
    // is a command error.
    if (!dvi::DecodeCommand(file, curloc, c) || c.length > pages_end - curloc) return command_error();
    if (!known_ && (c.kind == dvi::Kind::SetChar || c.kind == dvi::Kind::PutChar)) {
      return fail("a character before the range's first font selection");
    }
    switch (c.kind) {
      case dvi::Kind::SetChar:
        if (c.op == big5::kMarkerLetter) {
          MarkerTest(pages_end);
          if (unknown_subfont_) return fail("a subfont not numbered yet");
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
        if (mode_ != PassMode::kWhole) {
          // The pointer to the previous bop is the caller's, once the ranges before are in place.
          bop_places_.push_back(out_.tloc());
          out_.Put(src_ + curloc, 41);
          out_.Long4(-1);
        } else {
          if (out_.tloc() > kMaxOffset) return fail("target too large");
          const int32_t here = static_cast<int32_t>(out_.tloc());
          out_.Put(src_ + curloc, 41);
          out_.Long4(prevloc);
          prevloc = here;
        }
        curloc += c.length;
        ++bops_;
        break;
      }
      case dvi::Kind::Fnt:
        SelectSourceFont(c.value);
        known_ = true;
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
  if (curloc != stop) return fail("the walk ran past the range's end");
  return true;
}

bool ChangePass::WritePostamble(int32_t lastbop, std::string& error) {
  const dvi::DviValues& v = source_.values;
  auto fail = [&](const std::string& message) {
    error = message;
    return false;
  };
  // post, with the target's last bop; the rest of the postamble as it is.
  if (out_.tloc() > kMaxOffset) return fail("target too large");
  const int32_t postloc = static_cast<int32_t>(out_.tloc());
  out_.Byte(dvi::post);
  out_.Long4(lastbop);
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

bool ChangePass::Run(Walk walk, std::string& error) {
  if (!WalkPages(walk, source_.values.postloc, error)) return false;
  if (bops_ != source_.values.pagecount) {
    error = "page count error";
    return false;
  }
  return WritePostamble(prevloc, error);
}

bool ChangePass::RunRange(Walk walk, PassMode mode, int64_t begin, int64_t end, const Numbering* numbering,
                          int range) {
  mode_ = mode;
  numbering_ = numbering;
  curloc = begin;
  // Only the first range starts where the whole walk starts; the others know nothing until their first
  // font selection, which sets everything the pass carries from page to page.
  known_ = begin == 0;
  if (mode == PassMode::kRange || mode == PassMode::kKnown) {
    for (int key = 0; key < static_cast<int>(numbering->count); ++key) {
      const int owner = numbering->owner[key];
      if (owner >= 0 && owner < range) {
        SetSlot(contexts_[key / kSubfontSlots].slots[key % kSubfontSlots], key, numbering->fonts[key].fontn);
      }
    }
  }
  std::string error;
  return WalkPages(walk, end, error) && out_.Flush();
}

namespace {

// What one range of pages gives in each of the two parallel walks.
struct Range {
  int64_t begin = 0, end = 0;
  bool ok = false;
  std::vector<int> first_uses;
  int32_t bops = 0;
};

// What the second walk leaves in one slot for the calling thread to write: a range's target and the
// places of its bops in it. A slot's bytes are used again by the ranges after.
struct Written {
  TargetBytes target;
  std::vector<int64_t> bop_places;
};

// The pages cut into ranges of about `bytes` at bops: the first range starts at 0, the last ends at
// the postamble. Empty when the page table cannot be built.
std::vector<Range> CutRanges(const dvi::ByteReader& file, const SourceDvi& source, int64_t bytes) {
  std::vector<int32_t> table;
  std::string why;
  if (!dvi::BuildPageTable(file, source.values, table, why)) return {};
  std::vector<Range> ranges;
  int64_t begin = 0;
  const size_t pages = table.size() - 2;
  for (size_t p = 1; p < pages; ++p) {
    if (table[p] <= table[p - 1]) return {};
    if (table[p] - begin >= bytes) {
      ranges.emplace_back().begin = begin;
      ranges.back().end = begin = table[p];
    }
  }
  ranges.emplace_back().begin = begin;
  ranges.back().end = source.values.postloc;
  return ranges;
}

bool ChangeInRanges(const dvi::ByteReader& file, const SourceDvi& source, const TessaroConfig& config,
                    const ChecksumLookup& getchecksum, const TargetFlush& flush, std::string& error,
                    Walk walk, unsigned jobs, std::vector<Range>& ranges, bool& walked_apart,
                    const ExactWidths* exact, const SourceHints& hints) {
  walked_apart = false;
  static const ChecksumLookup kNoLookup = [](const std::string&) { return uint32_t{0}; };
  static const TargetFlush kDrop = [](std::span<const uint8_t>) { return true; };
  const size_t n = ranges.size();
  // First walk: the subfonts each range uses first. Nothing is written yet, so a range that the whole
  // walk might treat otherwise still leaves the one-thread pass to do everything.
  int64_t bops = 0;
  const bool collected = io::InOrder(
      jobs, n, n,
      [&](size_t i, size_t) {
        // Each thread's target of the walk, thrown away, in bytes it keeps from range to range.
        thread_local TargetBytes scratch;
        Range& r = ranges[i];
        if (hints.load) hints.load(r.begin, r.end - r.begin);
        ChangePass pass(file, source, config, kNoLookup, kDrop, &scratch);
        r.ok = pass.RunRange(walk, PassMode::kCollect, r.begin, r.end, nullptr, static_cast<int>(i));
        r.first_uses = pass.first_uses();
        r.bops = pass.bop_count();
      },
      [&](size_t i, size_t) {
        bops += ranges[i].bops;
        return ranges[i].ok;
      });
  if (!collected || bops != source.values.pagecount) return false;
  walked_apart = true;

  // The numbering in the order of first use over the whole file, which is the order of the checksum
  // lookups and of the definitions in the postamble.
  ChangePass whole(file, source, config, getchecksum, flush);
  std::vector<int> owner(static_cast<size_t>(whole.key_count()), -1);
  std::vector<TexFont> fonts(owner.size());
  for (size_t i = 0; i < n; ++i) {
    for (int key : ranges[i].first_uses) {
      if (owner[key] >= 0) continue;
      owner[key] = static_cast<int>(i);
      fonts[key] = whole.NewSubfont(key);
    }
  }
  const Numbering numbering{owner.data(), fonts.data(), owner.size()};

  // Second walk: each range's target, in the slots that the calling thread writes in order, with its
  // bops' pointers. The slots' bytes are used again from range to range.
  TargetBuffer& out = whole.out();
  int32_t prevloc = -1;
  std::string failure;
  const size_t window = std::min<size_t>(2 * size_t{jobs} + 2, 16);
  std::vector<Written> slots(window);
  const bool written = io::InOrder(
      jobs, n, window,
      [&](size_t i, size_t slot) {
        const Range& r = ranges[i];
        Written& w = slots[slot];
        ChangePass pass(file, source, config, kNoLookup, kDrop, &w.target, exact);
        pass.RunRange(walk, PassMode::kRange, r.begin, r.end, &numbering, static_cast<int>(i));
        w.bop_places = pass.bops();
        if (hints.release) hints.release(r.begin, r.end - r.begin);
      },
      [&](size_t, size_t slot) {
        Written& w = slots[slot];
        for (int64_t place : w.bop_places) {
          const int64_t at = out.tloc() + place;
          if (at > kMaxOffset) {
            failure = "target too large";
            return false;
          }
          dvi::long4set(w.target.data.get() + place + 41, prevloc);
          prevloc = static_cast<int32_t>(at);
        }
        out.PutDirect(w.target.data.get(), w.target.size);
        if (!out.ok()) failure = "write error";
        return out.ok();
      });
  if (!written) {
    error = failure;
    return false;
  }
  return whole.WritePostamble(prevloc, error);
}

// The ranges streamed: each thread walks a range to find its first uses, numbers them in file order
// once the range before has been numbered (a chain of turns, one per slot), then writes the range,
// which the calling thread hands on while the later ranges are still being walked. A range that the
// whole walk might treat otherwise is found only after some of the target has been handed on: `redo`
// then tells the caller to start again with the one-thread pass, and `looked_up` holds the checksums
// already asked for, in order.
bool ChangeStreaming(const dvi::ByteReader& file, const SourceDvi& source, const TessaroConfig& config,
                     const ChecksumLookup& getchecksum, const TargetFlush& flush, std::string& error,
                     Walk walk, unsigned jobs, std::vector<Range>& ranges, const ExactWidths* exact,
                     bool& redo, std::vector<uint32_t>& looked_up, const SourceHints& hints) {
  static const ChecksumLookup kNoLookup = [](const std::string&) { return uint32_t{0}; };
  static const TargetFlush kDrop = [](std::span<const uint8_t>) { return true; };
  redo = false;
  const size_t n = ranges.size();
  const ChecksumLookup recording = [&](const std::string& name) {
    const uint32_t c = getchecksum(name);
    looked_up.push_back(c);
    return c;
  };
  ChangePass whole(file, source, config, recording, flush);
  std::vector<int> owner(static_cast<size_t>(whole.key_count()), -1);
  std::vector<TexFont> fonts(owner.size());

  // What the first walk of a range leaves for its numbering, and what the numbering leaves for the
  // range's second walk and for the calling thread.
  struct Walked {
    bool done = false;
    bool ok = false;
    bool once = false;  // written in its one walk
    std::vector<int> first_uses;
    int32_t bops = 0;
    bool good = false;       // after the numbering: this range and every one before it walked well
    std::vector<int> owner;  // after the numbering, for a second walk: the owners with this range's own
  };
  std::vector<Walked> walked(n);
  struct Slot {
    TargetBytes target;
    std::vector<int64_t> bop_places;
  };
  const size_t window = std::min<size_t>(2 * size_t{jobs} + 2, 16);
  std::vector<Slot> slots(window);
  // The ranges are numbered in order, each as soon as it and every range before it have been walked,
  // by the thread whose walk completes that run of ranges. `numbered` counts the ranges numbered
  // (kStopped once the run stops); what the numbering touches (walked, owner, fonts, whole, bops,
  // broken, published) is guarded by `numbering`. A range written in one walk waits for nothing; one
  // that needs its second walk waits for its numbering, and the calling thread for each range's.
  std::mutex numbering;
  std::atomic<size_t> numbered{0};
  constexpr size_t kStopped = SIZE_MAX;
  size_t next_number = 0;
  bool broken = false;
  int64_t bops = 0;
  // The owners as the numbering has left them so far, once it has numbered any: read by every thread
  // as it begins a range.
  std::shared_ptr<const std::vector<int>> published;

  auto number = [&](size_t i, Walked&& w) {
    size_t through;
    {
      const std::lock_guard<std::mutex> lock(numbering);
      walked[i] = std::move(w);
      walked[i].done = true;
      bool more = false;
      for (; next_number < n && walked[next_number].done; ++next_number) {
        Walked& x = walked[next_number];
        broken = broken || !x.ok;
        x.good = !broken;
        if (!x.good) continue;
        bops += x.bops;
        for (int key : x.first_uses) {
          if (owner[key] >= 0) continue;
          owner[key] = static_cast<int>(next_number);
          fonts[key] = whole.NewSubfont(key);
          more = true;
        }
        if (!x.once) x.owner = owner;
      }
      // For the ranges' single walks; the fonts of these owners are written before it.
      if (more) published = std::make_shared<const std::vector<int>>(owner);
      through = next_number;
    }
    // Only forwards: a store of an older count after a newer one would make a waiter miss its turn.
    size_t v = numbered.load(std::memory_order_relaxed);
    while (
        v != kStopped && v < through &&
        !numbered.compare_exchange_weak(v, through, std::memory_order_release, std::memory_order_relaxed)) {
    }
    numbered.notify_all();
  };
  // Waits until range i is numbered; false when the run has stopped.
  auto await_number = [&](size_t i) {
    io::AwaitChange(numbered, [&] { return numbered.load(std::memory_order_acquire) > i; });
    return numbered.load(std::memory_order_acquire) != kStopped;
  };

  TargetBuffer& out = whole.out();
  int32_t prevloc = -1;
  std::string failure;
  const bool written = io::InOrder(
      jobs, n, window,
      [&](size_t i, size_t slot) {
        const Range& r = ranges[i];
        Slot& s = slots[slot];
        Walked w;
        if (hints.load) hints.load(r.begin, r.end - r.begin);
        // Most ranges use only subfonts that earlier ranges have already numbered: with those, one walk
        // writes the range. One that meets any other subfont is walked twice, as the first ranges are.
        std::shared_ptr<const std::vector<int>> known;
        {
          const std::lock_guard<std::mutex> lock(numbering);
          known = published;
        }
        if (known != nullptr) {
          const Numbering so_far{known->data(), fonts.data(), known->size()};
          ChangePass pass(file, source, config, kNoLookup, kDrop, &s.target, exact);
          w.ok = pass.RunRange(walk, PassMode::kKnown, r.begin, r.end, &so_far, static_cast<int>(i));
          w.once = !pass.unknown_subfont();
          w.bops = pass.bop_count();
          s.bop_places = pass.bops();
        }
        if (!w.once) {
          ChangePass pass(file, source, config, kNoLookup, kDrop, &s.target);
          w.ok = pass.RunRange(walk, PassMode::kCollect, r.begin, r.end, nullptr, static_cast<int>(i));
          w.first_uses = pass.first_uses();
          w.bops = pass.bop_count();
        }
        const bool once = w.once;
        number(i, std::move(w));
        if (!once) {
          if (!await_number(i)) return;  // the run has stopped
          // Numbered, and no longer touched by the numbering.
          const Walked& x = walked[i];
          if (!x.good) return;
          const Numbering numbering_of_range{x.owner.data(), fonts.data(), x.owner.size()};
          ChangePass pass(file, source, config, kNoLookup, kDrop, &s.target, exact);
          pass.RunRange(walk, PassMode::kRange, r.begin, r.end, &numbering_of_range, static_cast<int>(i));
          s.bop_places = pass.bops();
        }
        if (hints.release) hints.release(r.begin, r.end - r.begin);
      },
      [&](size_t i, size_t slot) {
        Slot& s = slots[slot];
        auto stop = [&] {
          numbered.store(kStopped, std::memory_order_release);
          numbered.notify_all();
          return false;
        };
        if (!await_number(i)) return false;
        if (!walked[i].good) {
          redo = true;
          return stop();
        }
        for (int64_t place : s.bop_places) {
          const int64_t at = out.tloc() + place;
          if (at > kMaxOffset) {
            failure = "target too large";
            return stop();
          }
          dvi::long4set(s.target.data.get() + place + 41, prevloc);
          prevloc = static_cast<int32_t>(at);
        }
        out.PutDirect(s.target.data.get(), s.target.size);
        if (!out.ok()) {
          failure = "write error";
          return stop();
        }
        return true;
      });
  if (redo) return false;
  if (!written) {
    error = failure;
    return false;
  }
  // Every range walked as the whole walk would: the one-thread pass would fail here too.
  if (bops != source.values.pagecount) {
    error = "page count error";
    return false;
  }
  return whole.WritePostamble(prevloc, error);
}

}  // namespace

bool change(const dvi::ByteReader& file, const SourceDvi& source, const TessaroConfig& config,
            const ChecksumLookup& getchecksum, const TargetFlush& flush, std::string& error, Walk walk,
            unsigned jobs, int64_t range_bytes, const ExactWidths* exact, const TargetRewind& rewind,
            const SourceHints& hints) {
  error.clear();
  const int64_t pages = source.values.postloc;
  // The first ranges are walked twice, and the threads share the cores with the writing and the
  // loading: on two threads that costs more than the one-thread pass (measured, also with the later
  // ranges walked once).
  if (jobs > 1 && (range_bytes > 0 || (jobs >= kMinRangeJobs && pages >= 2 * kRangeBytes))) {
    // Ranges small enough that every thread has several, large enough that each is worth a thread.
    const int64_t bytes =
        range_bytes > 0 ? range_bytes
                        : std::clamp<int64_t>(pages / (8 * int64_t{jobs}), kRangeBytes / 4, 8 * kRangeBytes);
    std::vector<Range> ranges = CutRanges(file, source, bytes);
    if (ranges.size() > 1 && rewind) {
      bool redo = false;
      std::vector<uint32_t> looked_up;
      const bool done = ChangeStreaming(file, source, config, getchecksum, flush, error, walk, jobs, ranges,
                                        exact, redo, looked_up, hints);
      if (!redo) return done;
      if (!rewind()) {
        error = "write error";
        return false;
      }
      // The one-thread pass asks for the same checksums in the same order: those already asked for are
      // given again rather than asked twice.
      size_t replayed = 0;
      const ChecksumLookup replay = [&](const std::string& name) {
        return replayed < looked_up.size() ? looked_up[replayed++] : getchecksum(name);
      };
      error.clear();
      if (hints.load) hints.load(0, static_cast<int64_t>(file.size()));
      ChangePass pass(file, source, config, replay, flush, nullptr, exact);
      return pass.Run(walk, error);
    }
    bool walked_apart = false;
    if (ranges.size() > 1) {
      const bool done = ChangeInRanges(file, source, config, getchecksum, flush, error, walk, jobs, ranges,
                                       walked_apart, exact, hints);
      if (walked_apart) return done;
    }
  }
  if (hints.load) hints.load(0, static_cast<int64_t>(file.size()));
  ChangePass pass(file, source, config, getchecksum, flush, nullptr, exact);
  return pass.Run(walk, error);
}

}  // namespace converter
