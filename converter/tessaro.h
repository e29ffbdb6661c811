// Tessaro's order of work: arguments, configuration, the check of the source, the font lines, the pass.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace converter {

// The most threads --jobs asks for.
inline constexpr unsigned kMaxJobs = 1024;

// The cores this process may run on (its affinity mask, so `taskset` counts), at least 1.
unsigned AvailableCores();

// Runs the converter on its three arguments (configuration file, source DVI, target DVI; the program
// name not included), which "--jobs N" may precede: the pages are then rewritten on N threads (default:
// AvailableCores()), one thread being the single-threaded pass; every N writes the same target.
// "--exact-widths PATH" may precede them too: every Chinese character then advances by the width of its
// marker's M (change's `exact`), from the TFM files of the subfonts (in tfmdir) and of the text fonts
// (in the folders of PATH, separated by colons, then tfmdir). Every message
// goes to `out`, ended by a newline. Gives the exit code: 0 once the target is in place, 1 otherwise (an
// existing target is then left as it was).
int RunTessaro(const std::vector<std::string>& args, std::ostream& out);

}  // namespace converter
