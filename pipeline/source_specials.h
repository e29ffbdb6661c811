// The source specials of a kept DVI file named for where it is kept: TeX writes "src:LINE FILE" with the
// file as it read it, relative to the folder it ran in, which is the scratch tree's copy of the source
// folder; such a name means the user's own file only beside the source.
#pragma once

#include <functional>
#include <string>

namespace pipeline {

// Gives the name a source special's file should have, or "" to drop the special.
using SourceNamer = std::function<std::string(const std::string& file)>;

// Copies the DVI file `from` to `to` with the file of every source special named by `namer` (the
// pages' back pointers and the postamble's pointers moved with the lengths). Gives false with the
// reason in `error` for a file that does not walk to its postamble.
bool NameSourceFiles(const std::string& from, const std::string& to, const SourceNamer& namer,
                     std::string& error);

}  // namespace pipeline
