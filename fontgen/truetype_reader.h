// The reading side of Fontiva: the table directory, the head values that set the scaling, the Big5
// character map (a cmap subtable of format 2) and the outline of one simple glyph, scaled to a 1000-unit
// em. Every read is bounds-checked, so a short or hostile font becomes a message, never a read outside
// the file or the arrays.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dvi/bytes.h"

namespace fontgen {

inline constexpr int32_t emsize = 1000;

struct FontFile {
  uint32_t cmapoffset = 0;
  uint32_t locaoffset = 0;
  uint32_t glyfoffset = 0;
  uint32_t headoffset = 0;
  uint32_t localength = 0;  // bounds the glyph indices; cut to what the file holds
  uint16_t unitsperem = 0;
  int16_t fontxmin = 0;
  int16_t fontymin = 0;
  int16_t fontymax = 0;
  bool shortloca = false;  // head indexToLocFormat 0: 16-bit entries counting words
};

struct Subheader {
  uint16_t firstcode = 0;
  uint16_t entrycount = 0;
  int16_t iddelta = 0;
  uint16_t rangeindex = 0;  // byte offset into glyphindexarray of the entry for firstcode
};

struct Big5Map {
  std::array<uint16_t, 256> subheaderkeys{};  // subheader numbers (the stored keys divided by 8)
  std::vector<Subheader> subheaders;
  std::vector<uint16_t> glyphindexarray;
};

struct GlyphOutline {
  int16_t contourcount = 0;
  std::vector<uint16_t> endpts;
  int32_t pointcount = 0;  // wide enough for an end point of 65535
  std::vector<uint8_t> flags;
  std::vector<int16_t> xs;
  std::vector<int16_t> ys;
};

// Each of these gives false with a message (one line, no line end) when the font must be refused.
bool readtables(const dvi::ByteReader& file, FontFile& font, std::string& error);
bool readhead(const dvi::ByteReader& file, FontFile& font, std::string& error);

enum class CmapResult { kLoaded, kNotFound, kBroken };
CmapResult readcmap(const dvi::ByteReader& file, const FontFile& font, Big5Map& map, std::string& error);

// The glyph index of the two-byte code lead, trail: 0 for a code that the map does not cover, and
// kOutsideArray when the map points outside its glyph index array.
inline constexpr int32_t kOutsideArray = -1;
int32_t big5glyph(const Big5Map& map, uint8_t lead, uint8_t trail);

enum class GlyphResult { kComposite = 0, kRead = 1, kBroken = 2 };
// Reads glyph `glyph` into `outline`. kBroken (with the reason in `error`) leaves it without contours.
GlyphResult readglyph(const dvi::ByteReader& file, const FontFile& font, uint32_t glyph,
                      GlyphOutline& outline, std::string& error);

}  // namespace fontgen
