// Readers of what the TeX tools print about the files the viewer reads: dvitype's command listing and
// pktype's glyphs. The engine tests and the lumora-render tests compare against the same listings, made
// by the same runs of the tools. No Qt, no engine: the tools' text in, records out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine::testing {

// A character, rule or special of a page of `dvitype -output-level=4`, at dvitype's position before it.
struct DvitypeItem {
  enum Kind { kChar, kRule, kSpecial };
  Kind kind = kChar;
  int page = 0;        // \count0 of the page
  int32_t fontn = -1;  // the current font's number and name
  std::string font;
  int code = 0;
  bool set = false;    // a character that moves (set, not put)
  int32_t width = 0;   // a set character's move as dvitype takes it (its TFM width); a rule's width
  int32_t height = 0;  // a rule's height
  int32_t h = 0, v = 0, hh = 0, vv = 0;
  int32_t replay_h = 0;  // h replayed with the caller's advances for characters
};

struct DvitypePage {
  int number = 0;  // \count0
  std::vector<DvitypeItem> items;
};

struct DvitypeListing {
  std::vector<DvitypePage> pages;
  std::map<int32_t, std::string> fonts;  // the font definitions: number to name
};

// The advance to replay for a set character: a viewer's own escapement, or item.width for dvitype's.
using DvitypeAdvance = std::function<int32_t(const DvitypeItem& item)>;

// Reads dvitype's listing. replay_h follows dvitype's moves, rules and push/pop, but moves after each
// set character by `advance` instead of dvitype's width, so that positions can be compared with a viewer
// whose glyphs move by their own escapements.
DvitypeListing ParseDvitype(const std::string& listing, const DvitypeAdvance& advance);

// Runs `dvitype -output-level=4` over `dvi` at `dpi` and reads its listing as ParseDvitype does. `ok` is
// false when dvitype fails.
DvitypeListing RunDvitype(const std::string& dvi, double dpi, const DvitypeAdvance& advance,
                          bool* ok = nullptr);

// One character as pktype lists it.
struct PktypeGlyph {
  int64_t dx = 0;  // escapement in 2^-16 pixels
  int width = 0, height = 0, xoff = 0, yoff = 0;
  int dyn_f = -1;  // the dynamic packing variable
  // For dyn_f 14 (plain bitmaps) pktype prints the glyph as a picture: one byte per pixel, rows top to
  // bottom.
  std::vector<uint8_t> pixels;
};

std::map<int, PktypeGlyph> ParsePktype(const std::string& listing);

// Runs pktype over `pk` and reads its listing; empty when pktype fails.
std::map<int, PktypeGlyph> RunPktype(const std::string& pk);

}  // namespace engine::testing
