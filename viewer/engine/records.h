// The viewer's font and map records. Each record owns its texts and arrays (strings and vectors), so a
// record moved into its table takes them along and releasing a table releases everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvi/fontdef.h"

namespace dvi {

// One font definition of the open DVI file with what is loaded for it.
struct TexFont : FontDef {
  uint32_t pklength = 0;  // bytes in pkdata (PK files of 64 KiB and more are kept whole)
  std::string facename;   // at most kFaceNameLimit bytes
  uint16_t truetype = 0;  // 1: drawn with the TrueType face `name`; 0: from pkdata
  std::vector<int32_t> tfmwidths;
  std::vector<uint8_t> widthindex;  // one per code from firstchar to ec
  uint8_t firstchar = 0;
  int16_t ttheight = 0;
  double tfmdesign = 0;
  uint16_t weight = 400;
  uint8_t italic = 0;
  double heightscale = 1.0;
  double widthscale = 1.0;
  std::vector<uint8_t> pkdata;
};

// One "ecmap" line: the Chinese face, style and scaling of one TeX font family.
struct map {
  std::string prefix;
  std::string facename;
  uint8_t style = 0;  // bit 0 bold, bit 1 italic
  double heightscale = 1.0;
  double widthscale = 1.0;
};

inline constexpr size_t kFaceNameLimit = 19;

using FontTable = std::vector<TexFont>;
using MapTable = std::vector<map>;

// The first record with font number `fontn`, or nullptr.
inline const TexFont* FindFont(const FontTable& fonts, int32_t fontn) {
  for (const TexFont& f : fonts) {
    if (f.fontn == fontn) return &f;
  }
  return nullptr;
}

}  // namespace dvi
