// `change`: the single pass that rewrites a checked source DVI into the target, turning every Chinese
// character marker into a character of a Chinese subfont.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "converter/records.h"
#include "converter/source.h"
#include "converter/target_buffer.h"
#include "dvi/bytes.h"
#include "dvi/tfm_widths.h"

namespace converter {

// Gives the checksum for a new subfont's name (`getchecksum` with the configured `tfmdir`).
using ChecksumLookup = std::function<uint32_t(const std::string& cname)>;

// Voids every byte handed to a TargetFlush so far, so that the target starts again empty; false when it
// cannot.
using TargetRewind = std::function<bool()>;

// What the pass needs to set every Chinese character exactly where TeX put its marker's end: the TFM
// widths of the text fonts and of the subfonts. Each lookup gives nullptr for a font whose TFM file it
// cannot read (that font's characters then get no correction). The pass's threads may call them at
// once; what they give must live as long as the pass.
struct ExactWidths {
  std::function<const dvi::TfmWidths*(const TexFont& textfont)> textfont;
  std::function<const dvi::TfmWidths*(const std::string& cname)> subfont;
};

// Hints about the source's memory, both optional and both given the n bytes from `offset`: `load` is
// called on the thread that is about to read them (by each thread of the pass before it walks its range,
// and once for the whole source before the one-thread pass), `release` on the thread that has read them
// for the last time (by each thread of the pass after it has written its range). The source's bytes
// must stay readable whatever they do.
struct SourceHints {
  std::function<void(int64_t offset, int64_t n)> load;
  std::function<void(int64_t offset, int64_t n)> release;
};

// How the pass walks the pages: every command through dvi::DecodeCommand, or with the fast loop for the
// commands that make up almost all of a page. Both give the same target; the fuzz target compares them.
enum class Walk { kFast, kDecoderOnly };

// Runs the pass over `file`, which `open` has checked into `source`. Gives false, with the reason in
// `error`, when the pages do not lead command by command to the postamble that the check found (an
// undefined opcode, 250 to 255, is no command), when the pages met are not the postamble's page count,
// when the target would outgrow 32-bit offsets, or when `flush` fails ("write error"); the target is
// then incomplete and must not be used.
//
// With `jobs` above 1 the pages are rewritten in ranges on that many threads and handed to `flush` in
// order while later ranges are rewritten; the target, the order of the `getchecksum` calls and the
// outcome are those of one thread (a source whose ranges cannot be walked apart, a small one, or fewer
// than kMinRangeJobs threads, take the one-thread pass). `range_bytes` above 0 sets the size of the
// ranges, and the threads are used however small the source and however few; 0 chooses it from the
// size and the threads.
//
// With `exact`, every subfont character is followed by the move (right1 to right4) that makes its
// advance the width of the letter M of the text font, which its marker had, whatever width the
// subfont's TFM file gives it; the move is left out where the two agree. Without, the target is the
// one the marker and its move alone give.
//
// With `rewind`, the ranges' target is handed to `flush` while later ranges are still being walked;
// should a range then turn out to need the one-thread pass after all, rewind() is called to void what
// `flush` was given (false: it could not, and the pass fails with "write error") and the one-thread pass
// starts again from the first byte; the checksums, the target and the outcome are still those of one
// thread, each checksum asked for once. Without, nothing is handed on before every range has been
// walked once.
//
// `hints` are given each range's bytes by the thread that walks it (see SourceHints).
bool change(const dvi::ByteReader& file, const SourceDvi& source, const TessaroConfig& config,
            const ChecksumLookup& getchecksum, const TargetFlush& flush, std::string& error,
            Walk walk = Walk::kFast, unsigned jobs = 1, int64_t range_bytes = 0,
            const ExactWidths* exact = nullptr, const TargetRewind& rewind = {},
            const SourceHints& hints = {});

// The pages of a source of at least twice this many bytes are rewritten on threads when there are at
// least kMinRangeJobs.
inline constexpr int64_t kRangeBytes = int64_t{1} << 19;
inline constexpr unsigned kMinRangeJobs = 3;

}  // namespace converter
