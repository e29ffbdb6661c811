// The ToUnicode CMap of a subfont: what each of its 256 character codes is in Unicode, so that a PDF
// driver can make the subfonts' text searchable and copyable (dvipdfmx: the map option "-u NAME").
#pragma once

#include <string>

namespace fontgen {

// The text of the PostScript CMap resource `cmapname` that maps code c of subfont `subfont` to the
// Unicode character of the Big5 character that the subfont holds at c (big5::SubfontToBig5, then
// big5::Big5PairToUnicode), as UTF-16BE. Codes that hold no Big5 character are left out.
std::string SubfontToUnicodeCMap(int subfont, const std::string& cmapname);

// The name under which a subfont's ToUnicode CMap is written: "mingrel05" gives "mingrel05-UTF16".
std::string ToUnicodeCMapName(const std::string& subfontname);

}  // namespace fontgen
