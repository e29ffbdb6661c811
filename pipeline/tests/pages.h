// Pages drawn by two renderers, for the end-to-end tests: gray images and how near their ink lies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pipeline::testing {

struct Gray {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool ink(int x, int y) const { return x < width && y < height && pixels[size_t(y) * width + x] < 128; }
};

// A binary PGM (P5, 8 bits) as pdftoppm, Ghostscript and ImageMagick write it (comments allowed).
Gray ReadPgm(const std::string& path);

// The share of a's ink pixels that have ink of b within `r` pixels (a square). Two drawings of the same
// text by two renderers differ in their strokes, never by more than a stroke's width; a character out
// of place loses nearly all of its ink.
double InkNear(const Gray& a, const Gray& b, int r);

// `s` without blanks, line ends and form feeds: pdftotext's text, whatever gaps it took for spaces.
std::string WithoutBlanks(const std::string& s);

// The standard output of a shell command that must succeed (a failure fails the test).
std::string Checked(const std::string& command);

}  // namespace pipeline::testing
