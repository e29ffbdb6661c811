// The commands that the pass writes of its own: font selections and font definitions.
#pragma once

#include <cstdint>

#include "converter/records.h"
#include "converter/target_buffer.h"
#include "dvi/bytes.h"
#include "dvi/opcodes.h"

namespace converter {

// The most bytes of a selection: fnt4 and its number.
inline constexpr int kMaxSelectionLength = 5;

// Writes the shortest selection of font n at o; gives the place after it.
inline uint8_t* PutSelection(uint8_t* o, int32_t n) {
  if (n >= 0 && n <= 63) {
    *o++ = static_cast<uint8_t>(dvi::fnt_num_0 + n);
  } else if (n >= 0 && n <= 255) {
    *o++ = dvi::fnt1;
    *o++ = static_cast<uint8_t>(n);
  } else if (n >= 0 && n <= 65535) {
    *o++ = static_cast<uint8_t>(dvi::fnt1 + 1);
    dvi::uint2set(o, static_cast<uint32_t>(n));
    o += 2;
  } else if (n >= 0 && n <= 16777215) {
    *o++ = static_cast<uint8_t>(dvi::fnt1 + 2);
    dvi::uint3set(o, static_cast<uint32_t>(n));
    o += 3;
  } else {
    *o++ = dvi::fnt4;
    dvi::long4set(o, n);
    o += 4;
  }
  return o;
}

// Writes the shortest right move by p (right1 to right4) at o; gives the place after it.
inline uint8_t* PutRight(uint8_t* o, int32_t p) {
  const int n = p >= -128 && p <= 127           ? 1
                : p >= -32768 && p <= 32767     ? 2
                : p >= -8388608 && p <= 8388607 ? 3
                                                : 4;
  *o++ = static_cast<uint8_t>(dvi::right1 + n - 1);
  for (int i = n - 1; i >= 0; --i) *o++ = static_cast<uint8_t>(static_cast<uint32_t>(p) >> (8 * i));
  return o;
}

// The selection of font n, into the target.
inline void WriteSelection(TargetBuffer& out, int32_t n) {
  uint8_t* o = out.Room();
  out.Advance(static_cast<size_t>(PutSelection(o, n) - o));
}

// The definition of f with the shortest fnt_def for its number.
void WriteFontDef(TargetBuffer& out, const TexFont& f);

}  // namespace converter
