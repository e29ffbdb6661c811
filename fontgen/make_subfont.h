// One run of Fontiva: the font's tables, then the header, the 256 characters of the subfont in Big5
// order and the trailer. Every refusal comes before the header, so a refused font leaves standard output
// empty.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace fontgen {

inline constexpr int kFirstSubfont = 1;
inline constexpr int kLastSubfont = 55;
inline constexpr int32_t kFirstUidPrefix = 4000;
inline constexpr int32_t kLastUidPrefix = 16777;

struct SubfontRequest {
  int subfont = 0;
  std::string fontname;
  int32_t uidprefix = 0;
  std::string face = {};    // of a font collection: its number or name; empty: the first
  bool components = false;  // composite glyphs built from their components, not written empty
};

// Makes the clear text of subfont `request.subfont` from the TrueType font `ttf` into `out`; with a
// `stream`, the text goes there in pieces as it is made, and `out` only holds the piece being made.
// Messages for characters written empty go to `messages`, one line each. Gives false, with the reason
// (a line with its line end) in `messages` and nothing made, when the font is refused; and false as soon
// as a write to `stream` fails, with errno telling why and ferror(stream) set.
bool MakeSubfont(std::span<const uint8_t> ttf, const SubfontRequest& request, std::string& out,
                 std::string& messages, std::FILE* stream = nullptr);

}  // namespace fontgen
