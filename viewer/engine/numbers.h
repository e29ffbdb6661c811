// Conversions from the engine's floating-point formulas to its fixed-width integers. A hostile file can
// make any of these formulas huge, infinite or NaN (a zero den, mag or design size); the engine then
// saturates instead of relying on what an out-of-range conversion happens to give.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

template <typename Int>
Int Saturate(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// floor(v + 0.5), the rounding of the engine's formulas.
template <typename Int>
Int Round(double v) {
  return Saturate<Int>(std::floor(v + 0.5));
}

// DVI registers wrap on overflow as 32-bit machine words do; this keeps that well defined.
inline int32_t Wrap(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
inline int32_t AddWrap(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) + b); }

}  // namespace engine
