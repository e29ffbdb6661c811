// Pixel positions the way TeX's DVI reference tools take them (dvitype, and the drivers after it). A
// character moves the pixel position by its own TFM width rounded to pixels, so the glyphs of a word
// keep their spacing; a small movement (a kern) moves it by the movement rounded; a large one (a word
// space, a new line) goes to the rounded DVI position. Whatever moved it, the pixel position is then held
// within kMaxDrift pixels of the rounded DVI position, so line ends, rules and table borders stay where
// TeX put them.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr int32_t kMaxDrift = 2;

class Drift {
 public:
  Drift() = default;
  // The DVI file's units and magnification on a device of `dpi` dots per inch.
  Drift(int32_t num, int32_t den, int32_t mag, double dpi);

  // round(conv · x), halves away from zero, saturated to 32 bits.
  int32_t PixelRound(int64_t x) const;
  // A rule's side: conv · x rounded up.
  int32_t RulePixels(int32_t x) const;

  // The width in DVI units of a character whose TFM width is `fix` (a fix_word, 2^-20 of the design
  // size) in a font at `atsize`, computed as TeX computes it.
  static int32_t ScaledWidth(int32_t fix, int32_t atsize);
  // The threshold between a kern and a word space of a font at `atsize`: a thin space, a sixth of it.
  static int32_t FontSpace(int32_t atsize) { return atsize / 6; }

  // The pixel position `hh` after h has reached `h` (pixels of `hh` already added), pulled back to within
  // kMaxDrift of the rounded h.
  int32_t Correct(int32_t hh, int32_t h) const;
  // After a character or a set rule at `h` moved by `q` DVI units and `pixels` pixels.
  int32_t AfterAdvance(int32_t hh, int32_t h, int32_t q, int32_t pixels) const;
  // After a horizontal movement of `p` from `h`, and a vertical one of `p` from `v`, with the current
  // font's space threshold (0 before a page selects a font, which makes every movement large).
  int32_t AfterRight(int32_t hh, int32_t h, int32_t p, int32_t space) const;
  int32_t AfterDown(int32_t vv, int32_t v, int32_t p, int32_t space) const;

 private:
  double conv_ = 0;  // pixels per DVI unit
};

}  // namespace engine
