/*
 * Extracts a font definition's fields on top of the command decoder, and derives a lower-case
 * letter prefix from a font name.
 */
#include "dvi/fontdef.h"

#include "dvi/commands.h"

namespace dvi {

bool ReadFontDef(const ByteReader& r, int64_t at, FontDef& def, int64_t& next) {
  Command c;
  if (!DecodeCommand(r, at, c) || c.kind != Kind::FntDef) return false;
  // DecodeCommand has already proved that the whole definition, names included, fits in the
  // buffer, so none of the reads below can fail.
  const int64_t b = c.payload;
  def.fontn = c.value;
  def.checksum = r.ulong(b);
  def.atsize = r.long4(b + 4);
  def.designsize = r.long4(b + 8);
  def.arealen = r.byte(b + 12);
  def.namelen = r.byte(b + 13);
  def.area = r.text(b + 14, def.arealen);
  def.name = r.text(b + 14 + def.arealen, def.namelen);
  next = at + c.length;
  return true;
}

std::string FontPrefix(const std::string& name) {
  std::string prefix;
  for (char ch : name) {
    if (ch >= 'A' && ch <= 'Z') {
      prefix += static_cast<char>(ch - 'A' + 'a');
    } else if (ch >= 'a' && ch <= 'z') {
      prefix += ch;
    } else {
      // A name that starts with a digit therefore gives an empty prefix.
      break;
    }
  }
  return prefix;
}

}  // namespace dvi
