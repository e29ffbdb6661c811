/*
 * Turns rendered pages and command output into values the tests can compare. InkNear looks one way
 * only, from a's ink to b's, so a caller swaps the images to catch ink missing from either. The
 * checks are non-fatal: after a failed one the function still returns what it has.
 */
#include "pipeline/tests/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "dvi/testing/run.h"

namespace pipeline::testing {

Gray ReadPgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Gray g;
  auto word = [&] {
    std::string w;
    while (in >> w && w[0] == '#') std::getline(in, w);
    return w;
  };
  const std::string magic = word();
  // The leading 0 makes a missing word read as 0, where stoi would throw on an empty string; "300"
  // still gives 300.
  g.width = std::stoi("0" + word());
  g.height = std::stoi("0" + word());
  const int maxval = std::stoi("0" + word());
  // Takes only the single whitespace byte after maxval, since the first pixels may themselves look
  // like whitespace.
  in.get();
  EXPECT_EQ(magic, "P5") << path;
  EXPECT_EQ(maxval, 255) << path;
  g.pixels.resize(size_t(g.width) * g.height);
  in.read(reinterpret_cast<char*>(g.pixels.data()), std::streamsize(g.pixels.size()));
  EXPECT_TRUE(in) << path;
  return g;
}

double InkNear(const Gray& a, const Gray& b, int r) {
  // Through b's summed-area table.
  const int w = b.width, h = b.height;
  // The extra zero row and column spare the sums a border case.
  std::vector<int> sum(size_t(w + 1) * (h + 1), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      sum[size_t(y + 1) * (w + 1) + x + 1] = sum[size_t(y) * (w + 1) + x + 1] +
                                             sum[size_t(y + 1) * (w + 1) + x] - sum[size_t(y) * (w + 1) + x] +
                                             (b.ink(x, y) ? 1 : 0);
  auto box = [&](int x0, int y0, int x1, int y1) {
    // Near an edge, or where a is larger, the square leaves b.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w), y1 = std::min(y1, h);
    if (x0 >= x1 || y0 >= y1) return 0;
    return sum[size_t(y1) * (w + 1) + x1] - sum[size_t(y0) * (w + 1) + x1] - sum[size_t(y1) * (w + 1) + x0] +
           sum[size_t(y0) * (w + 1) + x0];
  };
  long ink = 0, near = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.ink(x, y)) {
        ++ink;
        // With r = 3 this covers 7 by 7 pixels, the far edges being exclusive.
        if (box(x - r, y - r, x + r + 1, y + r + 1) > 0) ++near;
      }
  return ink == 0 ? 0 : double(near) / double(ink);
}

std::string Checked(const std::string& command) {
  const auto r = dvi::testing::RunShell(command);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
  return r.out;
}

std::string WithoutBlanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\f') out += c;
  return out;
}

}  // namespace pipeline::testing
