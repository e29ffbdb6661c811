// Tessaro's font and map records: the viewer's records with only what the converter needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvi/fontdef.h"

namespace converter {

// One "ecmap" line of the configuration file, or the default entry after them.
struct map {
  std::string prefix;      // TeX font family; empty in the default entry
  std::string facename;    // base name of the Chinese subfont family, without the subfont number
  int32_t designsize = 0;  // DVI units, written into the definitions of that family's subfonts
};

// One font definition: a source font read from the postamble, or a subfont the pass adds.
struct TexFont : dvi::FontDef {
  std::string prefix;  // the name's leading ASCII letters, lower-cased
};

// What the configuration file gives: `maparray` holds `mapcount` "ecmap" entries, then the default one.
struct TessaroConfig {
  std::vector<map> maparray;
  int mapcount = 0;
  std::string defaultc = "mingrel";
  int32_t designsize = 655360;
  std::string tfmdir;
};

}  // namespace converter
