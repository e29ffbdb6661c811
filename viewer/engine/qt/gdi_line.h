// GDI's line from a point up to, not including, another, as the runs of pixels it blackens: the same
// pixels on every device context that draws one.
#pragma once

#include <algorithm>
#include <cstdlib>

namespace engine::qt {

// Calls fill(x, y, width, height) for each run: one run for a level or upright line, Bresenham's points
// one by one for any other slope.
template <class Fill>
void GdiLine(int fx, int fy, int x, int y, Fill fill) {
  if (fy == y && fx != x) {
    const int last = x > fx ? x - 1 : x + 1;
    fill(std::min(fx, last), y, std::abs(last - fx) + 1, 1);
    return;
  }
  if (fx == x && fy != y) {
    const int last = y > fy ? y - 1 : y + 1;
    fill(x, std::min(fy, last), 1, std::abs(last - fy) + 1);
    return;
  }
  const int dx = std::abs(x - fx), dy = -std::abs(y - fy);
  const int sx = fx < x ? 1 : -1, sy = fy < y ? 1 : -1;
  int err = dx + dy, px = fx, py = fy;
  while (px != x || py != y) {
    fill(px, py, 1, 1);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      px += sx;
    }
    if (e2 <= dx) {
      err += dx;
      py += sy;
    }
  }
}

}  // namespace engine::qt
