// What a DVI file needs of the Chinese subfonts, read by the converter's own pass: for a driver that
// makes the subfonts before it converts, without running Tessaro to learn their names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "converter/change.h"
#include "converter/records.h"

namespace converter {

struct SubfontNeed {
  std::string name;      // the subfont's name: its face and two-digit number ("mingrel03")
  std::string facename;  // the face ("mingrel")
};

struct DviSubfonts {
  std::vector<SubfontNeed> subfonts;  // in the order the pass creates them, each name once
  std::vector<TexFont> fonts;         // the source's own fonts, in postamble order
};

// The face a TeX font's Chinese characters take: the first "ecmap" entry of its prefix, else the
// default one; as the pass chooses it.
const map& FaceOf(const TessaroConfig& config, const TexFont& font);

// Checks the DVI file `path` and runs the pass over it with nothing written, collecting the subfonts it
// creates. Gives false, with the check's or the pass's reason in `error`, for a file Tessaro refuses.
bool ListSubfonts(const std::string& path, const TessaroConfig& config, DviSubfonts& needs,
                  std::string& error);

// Converts the DVI file `source` into `target` as Tessaro does, with the subfonts' checksums from
// `getchecksum`, and with `exact` every Chinese character as wide as its marker (see change). Gives
// false, with the reason in `error`, when the source is refused or the target cannot be written (an
// existing target is then left as it was).
bool ConvertDvi(const std::string& source, const std::string& target, const TessaroConfig& config,
                const std::function<uint32_t(const std::string&)>& getchecksum, std::string& error,
                const ExactWidths* exact = nullptr);

}  // namespace converter
