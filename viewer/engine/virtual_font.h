// A virtual font (the VF format of TeX's DVI drivers): each character a packet of DVI commands over the
// font's own local fonts, read whole when the font is loaded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dvi/fontdef.h"

namespace engine {

struct VfPacket {
  bool present = false;
  int32_t tfm = 0;  // the character's width: a fix_word, 2^-20 of the design size
  std::vector<uint8_t> dvi;
};

struct VfFile {
  uint32_t checksum = 0;
  int32_t designsize = 0;  // fix_word points
  // The local fonts, in the file's order: atsize holds s (a fix_word of the virtual font's at size)
  // and designsize d (fix_word points) as the file gives them.
  std::vector<dvi::FontDef> fonts;
  std::array<VfPacket, 256> packets;  // codes above 255 are never set by a DVI's set1 and are left out
};

// Reads a VF file; false with `why` set when it is not one or is cut short.
bool ReadVf(const std::vector<uint8_t>& bytes, VfFile& vf, std::string& why);

// How deep virtual fonts may nest: a font whose local fonts go deeper (or name themselves) is refused.
inline constexpr int kMaxVfDepth = 8;
// How many local fonts a document's virtual fonts may load in all: nesting alone would let a few VF
// files that name each other many times make billions.
inline constexpr int kMaxVfLocalFonts = 4096;

}  // namespace engine
