// UTF-8 text to Big5 bytes with glibc's iconv: CP950 (Microsoft's Big5, the Big5 that
// big5/unicode.h reads back) first, plain BIG5 for what CP950 lacks. For sources written in UTF-8:
// the rest of the tool set reads Big5 only.
#pragma once

#include <string>
#include <string_view>

namespace big5 {

// Where and why a conversion stopped.
struct Utf8Error {
  int line = 0;           // 1-based; a line ends at LF (CR LF counts as one line end)
  int column = 0;         // 1-based, in characters (code points), not bytes
  std::string character;  // the character as UTF-8; for bytes that are not UTF-8, those bytes
  char32_t code = 0;      // its code point; 0 for bytes that are not UTF-8
  std::string reason;     // "not UTF-8" or "not in Big5" (or "no Big5 converter in iconv")
};

// Converts the whole of `utf8` to Big5 in `big5`. On failure gives false, fills `error` for the first
// offending character and leaves `big5` empty: nothing is output. ASCII bytes (line ends included) pass
// unchanged; a byte order mark at the very start is dropped.
bool Utf8ToBig5(std::string_view utf8, std::string& big5, Utf8Error& error);

// True when `bytes` holds at least one multi-byte UTF-8 sequence and is valid UTF-8 throughout (a Big5
// file practically never is). Pure ASCII, the empty string included, gives false: it is the same in
// either encoding and needs no conversion.
bool LooksLikeUtf8(std::string_view bytes);

}  // namespace big5
