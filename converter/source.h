// `open`: the check of the source DVI, with `deffnt` recording each postamble font definition, followed
// by the walk over the chain of back pointers.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "converter/records.h"
#include "dvi/bytes.h"
#include "dvi/check.h"

namespace converter {

// What the check of the source leaves for the pass.
struct SourceDvi {
  dvi::DviValues values;
  std::vector<TexFont> fontarray;  // the postamble's definitions, in postamble order
  int32_t maxfontn = -1;           // largest font number defined; -1 when there is none
};

// Runs the check over the source's bytes. Every failure is printed on `out` with a newline, and only
// the first one; gives true when the file passes.
bool open(const dvi::ByteReader& file, SourceDvi& source, std::ostream& out);

}  // namespace converter
