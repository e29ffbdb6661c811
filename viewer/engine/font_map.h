// The font map files of TeX Live's drivers (updmap's psfonts.map for dvips, pdftex.map): which Type 1
// font file draws a TeX font, in which encoding, slanted or extended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct FontMapEntry {
  std::string tfm;            // the TeX font's name
  std::string psname;         // the PostScript font's name
  std::string font_file;      // the .pfb or .pfa file's name (or path, once found)
  std::string encoding_file;  // the .enc file's name (or path), empty for the font's own encoding
  double slant = 0;           // SlantFont
  double extend = 1;          // ExtendFont
};

// Reads one line of a map file. Gives false for comments, blank lines and entries that name no Type 1
// font file (fonts resident in a printer, TrueType, OpenType): nothing of them can be drawn here.
bool ParseFontMapLine(std::string_view line, FontMapEntry& entry);

// The 256 glyph names of a PostScript encoding vector (an .enc file: /Name [ /a /b ... ] def), with
// comments skipped; empty when the text holds no vector of 256 names.
std::vector<std::string> ParseEncoding(std::string_view text);

}  // namespace engine
