// Tessaro's configuration file: the keys "defaultchinese", "ecmap" and "tfmdir" in the shared line
// format; every other line is ignored.
#pragma once

#include <string_view>

#include "converter/records.h"

namespace converter {

inline constexpr int32_t kDefaultDesignSize = 655360;  // 10 pt

// Reads the whole text of a configuration file. The default entry is stored last, from the values that
// stand after the whole file, so the last "defaultchinese" line counts wherever it stands.
TessaroConfig ReadTessaroConfig(std::string_view text);

}  // namespace converter
