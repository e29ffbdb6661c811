// The TFM reader for TrueType-drawn TeX fonts: the widths and the design size, nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Gives 0 on success, -1 when the file cannot be opened or read (it is no regular file, or too large;
// `why`, when given, says which), -2 when its length words are inconsistent (or point outside the
// file); on -1 and -2 nothing is filled.
int ReadTfm(const std::string& path, uint32_t& checksum, std::vector<int32_t>& tfmwidths,
            std::vector<uint8_t>& widthindex, double& tfmdesign, uint8_t& firstchar,
            std::string* why = nullptr);

// The same over bytes already read.
int ReadTfmBytes(const std::vector<uint8_t>& data, uint32_t& checksum, std::vector<int32_t>& tfmwidths,
                 std::vector<uint8_t>& widthindex, double& tfmdesign, uint8_t& firstchar);

}  // namespace engine
