// From the clear text of a Type 1 font program to a loadable font: every charstring of the private part
// encoded as numbers and commands and encrypted, the private part eexec-encrypted, and the 512 zeros and
// cleartomark that end the format. The clear text is Fontiva's own, so only what it writes is known: the
// names -| and |- and | of its private dictionary, and the Type 1 charstring commands.
#pragma once

#include <string>
#include <string_view>

namespace fontgen {

enum class FontFormat { kClearText, kPfa, kPfb };

// Appends the font in `format` (kPfa: the private part in hexadecimal lines; kPfb: the three segments of
// the binary format) to `out`. Gives false, with the reason in `error`, for a text this writer does not
// know (no "currentfile eexec" line, an unknown charstring command, a brace left open).
bool AssembleType1(std::string_view clear, FontFormat format, std::string& out, std::string& error);

}  // namespace fontgen
