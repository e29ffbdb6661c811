// `ChangePass`: the state of the rewriting pass and its steps. The general walk (change.cpp) decodes
// every command with dvi::DecodeCommand and acts per kind; the fast loop (fast_commands.cpp) does the
// same for the commands that make up almost all of a page.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "big5/marker.h"
#include "big5/marker_numbering.h"
#include "converter/change.h"
#include "converter/command_writer.h"
#include "converter/records.h"
#include "converter/source.h"
#include "converter/target_buffer.h"
#include "dvi/bytes.h"

namespace converter {

// Subfont numbers of characters inside the Big5 ranges run from 1 to 58.
constexpr int kSubfontSlots = 64;

// One subfont as the pass needs it at each of its characters.
struct Slot {
  uint64_t select = 0;  // the bytes of the subfont's selection, in memory order
  int32_t fontn = -1;   // its number; -1 while it does not exist
  uint8_t selectlen = 0;
  const int32_t* width = nullptr;  // with exact widths: its characters' advances (kNoWidth: unknown)
};

// An advance that no TFM file gave.
inline constexpr int32_t kNoWidth = INT32_MIN;

// What the current text font gives a Chinese character: its map entry's face and design size and its
// own at size. A subfont is known by name, at size and design size, and the name follows from face and
// subfont number, so each such triple keeps its subfonts by number.
struct Context {
  std::string facename;
  int32_t atsize = 0;
  int32_t designsize = 0;
  std::array<Slot, kSubfontSlots> slots;
};

// The subfonts of the whole target, by key (context * kSubfontSlots + subfont number): the range of
// pages that first uses each one (-1: none) and its definition; a view of `count` keys, so that a range
// can be given the owners as they stood when its own subfonts were numbered.
struct Numbering {
  const int* owner = nullptr;
  const TexFont* fonts = nullptr;
  size_t count = 0;
};

// What a pass does: the whole file at once; or one range of pages, either to find the subfonts it
// uses first (kCollect, the target thrown away) or to write its target with the numbering of the whole
// file (kRange, each bop's pointer left to the caller). kKnown writes as kRange with the subfonts that
// earlier ranges have numbered so far, and stops at the first character of any other subfont (the
// range's own, or one that a range before it, not yet numbered, uses first): the range then needs the
// two walks after all.
enum class PassMode { kWhole, kCollect, kRange, kKnown };

class ChangePass {
 public:
  ChangePass(const dvi::ByteReader& file, const SourceDvi& source, const TessaroConfig& config,
             const ChecksumLookup& getchecksum, const TargetFlush& flush, TargetBytes* keep = nullptr,
             const ExactWidths* exact = nullptr)
      : src_(file.data()),
        fsize_(file.size()),
        source_(source),
        getchecksum_(getchecksum),
        out_(flush, keep),
        fontarray(source.fontarray),
        efontcount(source.fontarray.size()),
        maxfontn(source.maxfontn),
        exact_(exact) {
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
      if (exact_ != nullptr) {
        const dvi::TfmWidths* w = exact_->textfont(f);
        mwidth_.push_back(w != nullptr && w->present[big5::kMarkerLetter]
                              ? dvi::ScaleFixWord(w->fix[big5::kMarkerLetter], f.atsize)
                              : kNoWidth);
      }
    }
    // Before the first selection, and for a font the postamble does not define: the default entry, at
    // its own design size.
    defaultcontext_ = ContextFor(fallback.facename, fallback.designsize, fallback.designsize);
    context_ = defaultcontext_;
  }

  bool Run(Walk walk, std::string& error);

  // One range of pages, from `begin` (0, or a bop) to `end` (a bop, or the postamble). Gives false when
  // the walk of the whole file might not do the same there: a command error, a walk that does not land
  // on `end`, or a character met before the range's first font selection (it would depend on the pages
  // before). `numbering` and `range` are for kRange: the subfonts that earlier ranges define are known
  // from the start, this range's own are defined at their first use.
  bool RunRange(Walk walk, PassMode mode, int64_t begin, int64_t end, const Numbering* numbering, int range);
  // After RunRange: the keys of the subfonts first used in the range, in order (kCollect); the places in
  // the range's target of its bops (kRange); its bops.
  const std::vector<int>& first_uses() const { return first_uses_; }
  const std::vector<int64_t>& bops() const { return bop_places_; }
  // After RunRange with kKnown: true when it stopped at a subfont that was not numbered.
  bool unknown_subfont() const { return unknown_subfont_; }
  int32_t bop_count() const { return bops_; }
  int key_count() const { return static_cast<int>(contexts_.size()) * kSubfontSlots; }

  // The next subfont of the whole target, numbered and named, its checksum looked up.
  const TexFont& NewSubfont(int key);
  // The rest of the target after the pages, which end at `tloc`: the postamble with the definitions of
  // every subfont added, the trailer. `lastbop` is the target's last bop.
  bool WritePostamble(int32_t lastbop, std::string& error);
  TargetBuffer& out() { return out_; }

 private:
  bool WalkPages(Walk walk, int64_t stop, std::string& error);
  void SetSlot(Slot& slot, int key, int32_t fontn);
  const int32_t* SubfontWidths(int key);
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
    if (exact_ != nullptr) mwidth = it == firstfont_.end() ? kNoWidth : mwidth_[it->second];
  }

  void MarkerTest(int64_t pages_end);
  void FastCommands(int64_t pages_end, int64_t stop);
  template <bool kWrite>
  void FastLoop(int64_t pages_end, int64_t stop);
  void specialarrange(int subfont, int code);
  void arrangefontn(int32_t n) { WriteSelection(out_, n); }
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
  const big5::MarkerNumbering markers_;

  std::vector<TexFont> fontarray;
  size_t efontcount;
  int32_t maxfontn;
  std::unordered_map<int32_t, size_t> firstfont_;
  std::vector<int> fontcontext_;
  // With exact widths: the advance of the letter M of each source font (kNoWidth: unknown), of the
  // current text font, and of every subfont's characters by key.
  const ExactWidths* exact_;
  std::vector<int32_t> mwidth_;
  int32_t mwidth = kNoWidth;
  std::unordered_map<int, std::array<int32_t, 256>> subfontwidth_;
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

  PassMode mode_ = PassMode::kWhole;
  bool known_ = true;  // false in a range until its first font selection: the state then is the pages' before
  const Numbering* numbering_ = nullptr;
  std::vector<int> first_uses_;
  bool unknown_subfont_ = false;
  std::vector<int64_t> bop_places_;
};

}  // namespace converter
