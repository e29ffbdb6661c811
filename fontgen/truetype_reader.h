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
  uint32_t faceoffset = 0;  // the face's table directory: 0, or where a collection puts the face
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

// A group of a format 12 subtable: code points first..last go to glyphs from `glyph` on.
struct UnicodeGroup {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t glyph = 0;
};

struct Big5Map {
  std::array<uint16_t, 256> subheaderkeys{};  // subheader numbers (the stored keys divided by 8)
  std::vector<Subheader> subheaders;
  std::vector<uint16_t> glyphindexarray;
  // A font without a Big5 subtable is read through its Unicode subtable and big5/'s Big5-to-Unicode
  // table: the glyph of every code point below 0x10000 (format 4), or the groups of format 12.
  bool unicode = false;
  std::vector<uint16_t> bmp;
  std::vector<UnicodeGroup> groups;  // sorted by code point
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
// The face of a TrueType collection (.ttc) to read: `face` is its number from 0 or its name (the name
// table's family or full name, compared without case); empty takes face 0 and says so in `note`. A
// single font is its own face 0. Sets `font.faceoffset`; readtables then reads that face's directory.
bool readface(const dvi::ByteReader& file, const std::string& face, FontFile& font, std::string& error,
              std::string& note);
bool readtables(const dvi::ByteReader& file, FontFile& font, std::string& error);
bool readhead(const dvi::ByteReader& file, FontFile& font, std::string& error);

// The first format 2 subtable in record order is the Big5 map. A font without one is read through a
// Unicode subtable: format 12 under (3, 10) or platform 0 first, else format 4 under (3, 1) or platform
// 0. kNotFound: neither.
enum class CmapResult { kLoaded, kNotFound, kBroken };
CmapResult readcmap(const dvi::ByteReader& file, const FontFile& font, Big5Map& map, std::string& error);

// The glyph index of the two-byte code lead, trail: 0 for a code that the map does not cover, and
// kOutsideArray when the map points outside its glyph index array. Through a Unicode map, the code's
// character under big5/'s table.
inline constexpr int32_t kOutsideArray = -1;
int32_t big5glyph(const Big5Map& map, uint8_t lead, uint8_t trail);

enum class GlyphResult { kComposite = 0, kRead = 1, kBroken = 2 };
// Reads glyph `glyph` into `outline`. kBroken (with the reason in `error`) leaves it without contours.
// A composite glyph gives kComposite and no contours, unless `components` asks for it to be built from
// its components (offsets, matched points, scales and 2×2 transforms; nested at most 8 deep).
GlyphResult readglyph(const dvi::ByteReader& file, const FontFile& font, uint32_t glyph,
                      GlyphOutline& outline, std::string& error, bool components = false);

}  // namespace fontgen
