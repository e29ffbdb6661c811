// The character widths of a TFM file and TeX's scaling of them to a font's at size: what a DVI reader
// adds to h for each character, to the DVI unit.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>

namespace dvi {

struct TfmWidths {
  std::array<int32_t, 256> fix{};  // fix_words, in units of the design size
  std::bitset<256> present;        // the characters the file has
};

// Reads the widths of every character of the TFM file `tfm`. Gives false, with the reason in `error`,
// when the bytes are no TFM file.
bool ReadTfmWidths(std::span<const uint8_t> tfm, TfmWidths& widths, std::string& error);

// A fix_word scaled by the at size `z` (DVI units) in integers, as TeX and dvitype scale every TFM
// dimension; 0 for a size of 0 or less. Sizes of 2^27 and more, which TeX refuses, are scaled in 64
// bits.
int32_t ScaleFixWord(int32_t fix, int32_t z);

}  // namespace dvi
