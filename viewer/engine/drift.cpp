#include "viewer/engine/drift.h"

#include <cmath>
#include <cstdlib>

#include "dvi/tfm_widths.h"
#include "viewer/engine/numbers.h"

namespace engine {

Drift::Drift(int32_t num, int32_t den, int32_t mag, double dpi) {
  // In dvitype's order of operations, so that every rounding agrees with its listing.
  conv_ = (num / 254000.0) * (dpi / den);
  conv_ = conv_ * (mag / 1000.0);
}

int32_t Drift::PixelRound(int64_t x) const {
  const double p = conv_ * static_cast<double>(x);
  return Saturate<int32_t>(p >= 0 ? p + 0.5 : p - 0.5);
}

int32_t Drift::RulePixels(int32_t x) const { return Saturate<int32_t>(std::ceil(conv_ * x)); }

int32_t Drift::ScaledWidth(int32_t fix, int32_t atsize) { return dvi::ScaleFixWord(fix, atsize); }

int32_t Drift::Correct(int32_t hh, int32_t h) const {
  const int32_t rounded = PixelRound(h);
  if (std::abs(static_cast<int64_t>(rounded) - hh) <= kMaxDrift) return hh;
  return rounded > hh ? rounded - kMaxDrift : rounded + kMaxDrift;
}

int32_t Drift::AfterAdvance(int32_t hh, int32_t h, int32_t q, int32_t pixels) const {
  return Correct(Wrap(static_cast<int64_t>(hh) + pixels), AddWrap(h, q));
}

int32_t Drift::AfterRight(int32_t hh, int32_t h, int32_t p, int32_t space) const {
  const int32_t to = AddWrap(h, p);
  // TeX backspaces a long way when it puts an accent over a letter: those count as kerns too.
  const bool large = p >= space || static_cast<int64_t>(p) <= -4 * static_cast<int64_t>(space);
  return Correct(large ? PixelRound(to) : Wrap(static_cast<int64_t>(hh) + PixelRound(p)), to);
}

int32_t Drift::AfterDown(int32_t vv, int32_t v, int32_t p, int32_t space) const {
  const int32_t to = AddWrap(v, p);
  const bool large = std::abs(static_cast<int64_t>(p)) >= 5 * static_cast<int64_t>(space);
  return Correct(large ? PixelRound(to) : Wrap(static_cast<int64_t>(vv) + PixelRound(p)), to);
}

}  // namespace engine
