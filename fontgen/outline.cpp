/*
 * Turns a glyph's TrueType contours into relative Type 1 path commands. outline walks each
 * contour, sends straight steps to LineTo and gathers runs of off-curve points for quadcurves. All
 * share a CurrentPoint that follows the operands actually written, so each command starts from
 * where the path really stands.
 */
#include "fontgen/outline.h"

#include <charconv>
#include <initializer_list>
#include <string_view>

namespace fontgen {

namespace {

// Operands are mostly below 1000 in size: those are written digit by digit, the rest by to_chars.
char* PutInt(char* p, int v) {
  unsigned u = static_cast<unsigned>(v);
  if (v < 0) {
    *p++ = '-';
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest int, where
    // -v would overflow.
    u = 0u - u;
  }
  if (u < 10) {
    *p++ = static_cast<char>('0' + u);
  } else if (u < 100) {
    *p++ = static_cast<char>('0' + u / 10);
    *p++ = static_cast<char>('0' + u % 10);
  } else if (u < 1000) {
    *p++ = static_cast<char>('0' + u / 100);
    *p++ = static_cast<char>('0' + u / 10 % 10);
    *p++ = static_cast<char>('0' + u % 10);
  } else {
    p = std::to_chars(p, p + 12, u).ptr;
  }
  *p++ = ' ';
  return p;
}

// One command line, its operands first, put together before it is appended: a subfont is some
// seventy thousand lines.
void AppendLine(std::string& out, std::initializer_list<int> operands, std::string_view command) {
  // Large enough for the longest line: six operands of at most 12 characters (sign, ten digits,
  // space) and "rrcurveto\n" make 82.
  char line[128];
  char* p = line;
  for (int v : operands) p = PutInt(p, v);
  for (char c : command) *p++ = c;
  out.append(line, p);
}

void Rmoveto(std::string& out, int dx, int dy) { AppendLine(out, {dx, dy}, "rmoveto\n"); }

// A line ends exactly at its point, so the current point becomes that point.
void LineTo(const GlyphOutline& g, int k, CurrentPoint& current, std::string& out) {
  AppendLine(out, {g.xs[k] - current.curx, g.ys[k] - current.cury}, "rlineto\n");
  current.curx = g.xs[k];
  current.cury = g.ys[k];
}

// Bit 0 of a TrueType point flag marks a point on the curve.
bool OnCurve(const GlyphOutline& g, int k) { return (g.flags[k] & 1) != 0; }

}  // namespace

// Points first to last must all be off the curve, and first - 1 must be the on-curve point before
// them, so first is at least 1. Each off-curve point gives one cubic.
void quadcurves(const GlyphOutline& glyph, int xend, int yend, int first, int last, CurrentPoint& current,
                std::string& out) {
  const int j = last - first + 1;
  for (int i = 0; i < j; ++i) {
    const int q = first + i;
    const int qx = glyph.xs[q];
    const int qy = glyph.ys[q];
    int p0x, p0y, p2x, p2y;
    if (i == 0) {
      p0x = glyph.xs[first - 1];
      p0y = glyph.ys[first - 1];
    } else {
      // Between two off-curve points TrueType implies an on-curve point halfway. The same
      // truncating division is used for p2 below, so one curve's end equals the next one's start:
      // 3 and 6 give 4 both times.
      p0x = (glyph.xs[q - 1] + qx) / 2;
      p0y = (glyph.ys[q - 1] + qy) / 2;
    }
    if (i == j - 1) {
      p2x = xend;
      p2y = yend;
    } else {
      p2x = (qx + glyph.xs[q + 1]) / 2;
      p2y = (qy + glyph.ys[q + 1]) / 2;
    }
    // Raises the quadratic to a cubic with the same shape: from 0 through 30 to 60, the controls
    // are 20 and 40.
    const double c1x = (p0x + 2.0 * qx) / 3.0;
    const double c1y = (p0y + 2.0 * qy) / 3.0;
    const double c2x = (p2x + 2.0 * qx) / 3.0;
    const double c2y = (p2y + 2.0 * qy) / 3.0;
    // The first control is measured from the current point rather than p0, so what truncation lost
    // in earlier curves is made up here.
    const int d[6] = {static_cast<int>(c1x - current.curx), static_cast<int>(c1y - current.cury),
                      static_cast<int>(c2x - c1x),          static_cast<int>(c2y - c1y),
                      static_cast<int>(p2x - c2x),          static_cast<int>(p2y - c2y)};
    AppendLine(out, {d[0], d[1], d[2], d[3], d[4], d[5]}, "rrcurveto\n");
    // Advances by the written integers, not to p2: from 0 through 10 to 20 the steps are 6, 6 and
    // 6, leaving the point at 18.
    current.curx = static_cast<int16_t>(current.curx + d[0] + d[2] + d[4]);
    current.cury = static_cast<int16_t>(current.cury + d[1] + d[3] + d[5]);
  }
}

void outline(const GlyphOutline& glyph, CurrentPoint& current, std::string& out) {
  int s = 0;
  for (int m = 0; m < glyph.contourcount; ++m) {
    // A Type 1 closepath leaves the current point alone, so the rmoveto is still measured from it.
    // The last contour gets no closepath here.
    if (m > 0) out.append("closepath\n");
    Rmoveto(out, glyph.xs[s] - current.curx, glyph.ys[s] - current.cury);
    current.curx = glyph.xs[s];
    current.cury = glyph.ys[s];
    int first = 0;  // run indices are never 0, so 0 means no run is pending
    int last = 0;
    const int end = glyph.endpts[m];
    for (int k = s + 1; k <= end; ++k) {
      if (!OnCurve(glyph, k)) {
        if (first == 0) first = k;
        last = k;
      } else if (first != 0) {
        quadcurves(glyph, glyph.xs[k], glyph.ys[k], first, last, current, out);
        first = 0;
      } else {
        LineTo(glyph, k, current, out);
      }
    }
    // The contour returns to its start: a pending run ends there as a curve, otherwise a line is
    // drawn, "0 0 rlineto" for a contour of one point.
    if (first != 0) {
      quadcurves(glyph, glyph.xs[s], glyph.ys[s], first, last, current, out);
    } else {
      LineTo(glyph, s, current, out);
    }
    s = end + 1;
  }
}

}  // namespace fontgen
