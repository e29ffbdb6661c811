// The text of a Type 1 font program in clear form around the characters of one subfont: the header with
// the font and private dictionaries, the opening and closing of each character, and the trailer. The
// charstring and eexec encryption are a later step (t1asm does them).
#pragma once

#include <cstdint>
#include <string>

#include "fontgen/outline.h"

namespace fontgen {

void writeheader(std::string& out, int subfont, const std::string& fontname, int32_t uidprefix);
// Opens character `n` (its glyph name is cjk followed by n) and starts its outline at (0, 0).
void charbegin(std::string& out, int n, CurrentPoint& current);
void charend(std::string& out);
void writetrailer(std::string& out);

}  // namespace fontgen
