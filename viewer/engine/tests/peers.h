// What the TeX tools print about the same files the engine reads, in the engine tests' terms: dvitype's
// command listing, pktype's escapements and pictures (read by viewer/engine/testing/listings.h) and
// gftype's glyph images.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace engine::peers {

inline constexpr int32_t kRule = -1, kSpecial = -2, kText = -3;

// One character, rule or special of a page as dvitype lists it, with h replayed by the caller's advances.
struct Placed {
  int32_t fontn = -1;  // kRule, kSpecial or kText for the other items
  int code = 0;        // for a rule: 0
  int32_t h = 0, v = 0;
  int32_t a = 0, b = 0;  // rule height and width
  bool operator==(const Placed&) const = default;
};

// The advance the engine gives for a character: font number, code, dvitype's own (TFM) width.
using Advance = std::function<int32_t(int32_t fontn, int code, int32_t tfm_width)>;

// Replays `dvitype -output-level=4` over every page: v as dvitype has it, h from the listing's own moves
// with each character's advance taken from `advance`. One vector per page.
std::vector<std::vector<Placed>> ReplayDvitype(const std::string& dvi, int dpi, const Advance& advance);

// Each character's escapement dx in 2^-16 pixels, as pktype prints it.
std::map<int, int64_t> PktypeDx(const std::string& pk);

// Each character's black pixels as gftype -images shows them, in METAFONT coordinates (m right, n up).
std::map<int, std::set<std::pair<int, int>>> GftypeImages(const std::string& gf);

// The glyphs that pktype prints as pictures (those packed as plain bitmaps, dyn_f 14): width, height
// and one byte per pixel, rows top to bottom.
struct PktypeBitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
std::map<int, PktypeBitmap> PktypeBitmaps(const std::string& pk);

}  // namespace engine::peers
