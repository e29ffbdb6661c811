// The source specials of a kept DVI file named for where it is kept: TeX writes "src:LINE FILE" with the
// file as it read it, relative to the folder it ran in, which is the scratch tree's copy of the source
// folder; such a name means the user's own file only beside the source.
#pragma once

#include <string>

namespace pipeline {

// Copies the DVI file `from` to `to` with the relative file name of every source special made absolute
// under `srcdir` (the pages' back pointers and the postamble's pointers moved with the lengths).
// Gives false with the reason in `error` for a file that does not walk to its postamble.
bool NameSourceFiles(const std::string& from, const std::string& to, const std::string& srcdir,
                     std::string& error);

}  // namespace pipeline
