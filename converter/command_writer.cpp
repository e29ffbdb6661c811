/*
 * Writes a font definition into the target, its number in the fewest bytes that hold it.
 */
#include "converter/command_writer.h"

namespace converter {

void WriteFontDef(TargetBuffer& out, const TexFont& f) {
  uint8_t b[5];
  int width = 4;
  if (f.fontn >= 0 && f.fontn <= 255) {
    width = 1;
    b[1] = static_cast<uint8_t>(f.fontn);
  } else if (f.fontn >= 0 && f.fontn <= 65535) {
    width = 2;
    dvi::uint2set(b + 1, static_cast<uint32_t>(f.fontn));
  } else if (f.fontn >= 0 && f.fontn <= 16777215) {
    width = 3;
    dvi::uint3set(b + 1, static_cast<uint32_t>(f.fontn));
  } else {
    // Negative numbers come here too: only the four-byte form is signed.
    dvi::long4set(b + 1, f.fontn);
  }
  // Font 300 has width 2, so fnt_def1 + 1.
  b[0] = static_cast<uint8_t>(dvi::fnt_def1 + width - 1);
  out.Put(b, static_cast<size_t>(1 + width));
  out.Long4(static_cast<int32_t>(f.checksum));
  out.Long4(f.atsize);
  out.Long4(f.designsize);
  // Readers find the command's end by these two lengths, so they must equal the sizes of the
  // strings written below.
  out.Byte(f.arealen);
  out.Byte(f.namelen);
  out.Put(reinterpret_cast<const uint8_t*>(f.area.data()), f.area.size());
  out.Put(reinterpret_cast<const uint8_t*>(f.name.data()), f.name.size());
}

}  // namespace converter
