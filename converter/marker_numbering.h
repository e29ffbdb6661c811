// Transitional: the marker numbering lives in big5/marker_numbering.h; this header goes once nothing
// outside converter/ includes it from here.
#pragma once

#include "big5/marker_numbering.h"

namespace converter {
using big5::MarkerNumbering;
}  // namespace converter
