// Writes small valid TFM files for tests: 256 characters of one width, a chosen checksum and design size.
#pragma once

#include <cstdint>
#include <string>

namespace converter::testing {

// `designsize` in DVI units (2^-16 pt), as a font definition carries it.
bool WriteTfm(const std::string& path, uint32_t checksum, int32_t designsize = 655360);

}  // namespace converter::testing
