// The body of one font definition (fnt_def1..fnt_def4), as both programs read it. Each program's font
// record is a FontDef with its own fields added.
#pragma once

#include <cstdint>
#include <string>

#include "dvi/bytes.h"

namespace dvi {

struct FontDef {
  int32_t fontn = 0;
  uint32_t checksum = 0;
  int32_t atsize = 0;
  int32_t designsize = 0;
  uint8_t arealen = 0;
  uint8_t namelen = 0;
  std::string area;
  std::string name;
};

// Reads the definition whose opcode lies at `at`. Gives false when it is not a fnt_def or runs past the
// end of the buffer; otherwise fills `def` and sets `next` to the offset just past it.
bool ReadFontDef(const ByteReader& file, int64_t at, FontDef& def, int64_t& next);

// The leading run of ASCII letters of a font name, lower-cased (cmr10 gives cmr, CMBX12 cmbx).
std::string FontPrefix(const std::string& name);

}  // namespace dvi
