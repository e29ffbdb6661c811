// Transitional: the subfont numbering lives in big5/subfont.h. The viewer engine still includes it from
// here under the converter's namespace; this header goes once it includes big5/subfont.h itself.
#pragma once

#include "big5/subfont.h"

namespace converter {
using namespace big5;
}  // namespace converter
