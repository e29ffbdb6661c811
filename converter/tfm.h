// The TFM checksum of a subfont, asked for each time the pass creates one.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace converter {

// Looks for `tfmdir` immediately followed by `name` and ".tfm" (no separator is put between them) and
// prints "TFM file %s is found" or "TFM file %s not found". Gives the checksum of the TFM header, or 0
// when the file cannot be opened or is too short to hold one (0 tells DVI drivers not to compare).
uint32_t getchecksum(const std::string& tfmdir, const std::string& name, std::ostream& out);

}  // namespace converter
