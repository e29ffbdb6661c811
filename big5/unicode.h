// Big5 bytes to Unicode with glibc's iconv: CP950 (Microsoft's Big5, which Traditional-Chinese Windows
// wrote) first, plain BIG5 when CP950 is missing or refuses the bytes.
#pragma once

#include <string>
#include <string_view>

namespace big5 {

// Converts a byte string (a face name) to UTF-8. Gives false when neither converter takes it.
bool Big5ToUtf8(std::string_view bytes, std::string& utf8);

// One Big5 character (lead byte, trail byte) as one Unicode code point; U+FFFD when the pair is not
// exactly one character in either converter. From a table made at build time by the same converters:
// no converter is needed at run time, and no lock.
char32_t Big5PairToUnicode(unsigned char lead, unsigned char trail);

// True when a face name is written in Big5: it holds a byte of 0x81 or above.
bool IsBig5Name(std::string_view name);

// The face name as UTF-8: Big5 names converted, other names as they are. A Big5 name that does not
// convert is kept as it is (fontconfig then falls back).
std::string FaceNameToUtf8(std::string_view name);

}  // namespace big5
