// Outline conversion: the TrueType contours of one glyph (on- and off-curve points, already scaled to the
// 1000-unit em) become the body of a Type 1 charstring, one command per line with its operands first.
// Each quadratic piece is written as the cubic of the same curve.
#pragma once

#include <cstdint>
#include <string>

#include "fontgen/truetype_reader.h"

namespace fontgen {

// The point to which the next written command is relative. It follows what the written operands add up
// to, since that is where a Type 1 interpreter's pen is; truncated curve operands can end short of the
// curve's end point, and tracking the true end point instead would carry that error along the outline.
struct CurrentPoint {
  int16_t curx = 0;
  int16_t cury = 0;
};

// Writes every contour of `glyph` to `out`; nothing for a glyph without contours. Each contour but the
// last is followed by "closepath"; the character's end writes the last one.
void outline(const GlyphOutline& glyph, CurrentPoint& current, std::string& out);

// The curves of the off-curve points first..last, ending at the on-curve point (xend, yend).
void quadcurves(const GlyphOutline& glyph, int xend, int yend, int first, int last, CurrentPoint& current,
                std::string& out);

}  // namespace fontgen
