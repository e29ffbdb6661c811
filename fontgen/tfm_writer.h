// The TFM file of a subfont: 256 characters of one width, one height and one depth, so that a DVI driver
// can set the characters that Tessaro put in place of the markers' letter M.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fontgen {

struct SubfontMetrics {
  int32_t width = 1 << 20;  // fix_words, in units of the design size
  int32_t height = 0;
  int32_t depth = 0;
  int32_t designsize = 10 << 20;  // 10 pt
};

// The metrics of a subfont of a TrueType font whose box runs from ymin to ymax in units of `unitsperem`:
// the Type 1 writer puts the box's bottom at 0 and its font matrix moves every glyph down by 0.2 em, so
// the depth is 0.2 em and the height the box's height less 0.2 em. The width stays one em.
SubfontMetrics MetricsFromBox(int ymin, int ymax, int unitsperem);

// The width of character `code` of the TFM file `tfm`, as a fix_word in units of that font's design
// size. Gives false, with the reason in `error`, when the file is no TFM file or lacks the character.
bool TfmCharWidth(std::span<const uint8_t> tfm, int code, int32_t& width, std::string& error);

// The bytes of the subfont's TFM file. The checksum is made from the metrics and the subfont's name, so
// that fonts of other metrics or names never agree by chance.
std::string WriteSubfontTfm(const SubfontMetrics& metrics, const std::string& name);

// The checksum that WriteSubfontTfm puts into the header.
uint32_t SubfontChecksum(const SubfontMetrics& metrics, const std::string& name);

}  // namespace fontgen
