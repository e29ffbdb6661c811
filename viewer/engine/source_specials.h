// Source specials: `tex -src-specials` writes \special{src:LINE FILE} where paragraphs (and other
// places) of the source begin. The viewer takes the user from a place on the page to the line of the
// source before it (running the editor of lumora.ini) and from a line of the source to its page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/engine/page_text.h"

namespace engine {

// A line number must lie below this: a larger one is no line of any real source.
inline constexpr int32_t kMaxSourceLine = 10000000;

struct SourceSpecial {
  int32_t line = 0;
  std::string file;  // empty: the file of the special before it
};

// Reads a special's bytes as "src:LINE FILE" (also "src:LINEFILE" and "src:LINE", as other TeX systems
// write them). Nothing for another special, or one whose line is missing, not a positive number below
// kMaxSourceLine, or whose file name holds a control character: those are ignored, never passed on.
std::optional<SourceSpecial> ParseSourceSpecial(std::string_view bytes);

// One source special of the document where it stands.
struct SourcePlace {
  int page = 0;  // 0-based
  int32_t line = 0;
  std::string file;   // as written; a special without a file name takes the one before it
  int x = 0, y = 0;   // paper pixels
  size_t before = 0;  // the page's items before it
};

class SourceIndex {
 public:
  // The source specials of a document's pages (as TextReader gives them); the file names of the
  // specials that are relative are taken from `dvi_folder`, where TeX ran.
  SourceIndex(const std::vector<PageText>& pages, std::string dvi_folder);

  const std::vector<SourcePlace>& places() const { return places_; }
  bool empty() const { return places_.empty(); }

  // Inverse search: the last special before item `item` of page `page` (-1: before the page's first),
  // from an earlier page when the page has none before it.
  std::optional<SourcePlace> Before(int page, int item) const;

  // Forward search: the place of `line` of `file` (a path as the user names it, relative to the
  // current folder): of the specials of that file, the last whose line is not after `line`, else its
  // first. A file is the same when both paths lead to it; failing that, when their last parts agree.
  std::optional<SourcePlace> Find(int32_t line, const std::string& file) const;

  // A special's file as a path the editor can open: relative names are taken from the DVI's folder.
  std::string PathOf(const SourcePlace& place) const;

 private:
  std::vector<SourcePlace> places_;
  std::string folder_;
};

// Reads LINE:FILE (the argument of --source-position). FILE may hold colons of its own.
std::optional<SourceSpecial> ParseSourcePosition(std::string_view text);

// The editor's command (lumora.ini's "editor" words) with %l (the line) and %f (the file) put into its words,
// %% for a percent sign; the file stays one argument whatever it holds. No shell ever reads it.
std::vector<std::string> EditorCommand(const std::vector<std::string>& words, int32_t line,
                                       const std::string& file);

}  // namespace engine
