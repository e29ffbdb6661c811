// The two walks over the chain of bop back pointers that follow the check: the viewer builds its page
// table from it, the converter only verifies it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvi/bytes.h"
#include "dvi/check.h"

namespace dvi {

// Viewer: `pagetable` gets pagecount + 2 entries (each page's bop, then postloc and postpostloc).
// Gives false with the reason in `error`: "bop error at page %ld" when a pointer does not lead to a bop
// (or does not lead back), "-1 error at page %ld" when the first page's pointer is not -1, and
// "bad page count %d" for a negative page count. `pagetable` is left empty on failure.
bool BuildPageTable(const ByteReader& file, const DviValues& v, std::vector<int32_t>& pagetable,
                    std::string& error);

// Converter: walks from the last page while the pointer is positive. "bop error at page %ld" when a
// pointer does not lead to a bop; "prevloc error" when it goes forward, when the chain ends before
// page 0, when it runs on past page 0, or when page 0's pointer is not -1.
bool WalkBackPointers(const ByteReader& file, const DviValues& v, std::string& error);

}  // namespace dvi
