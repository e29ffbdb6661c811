// Where the running program lies, and the share folder beside its own: the programs find their data
// from there, in the build tree and in an installed tree alike, wherever that was moved.
#pragma once

#include <string>

namespace io {

// The running program's file (/proc/self/exe followed); empty when the system does not say.
std::string ProgramFile();

// <prefix>/share for <prefix>/bin/PROGRAM; /usr/share when the program's file is not known.
std::string ShareFolder();

}  // namespace io
