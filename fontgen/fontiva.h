// The whole of one Fontiva run, from its command line to its exit status, so that tests can run it in
// process:
//
//   fontiva [--pfa | --pfb] [--tfm FILE] [--width-from TFM] ttffile subfont fontname UID_prefix
//
// Without options the clear text goes to standard output as it always has. --pfa and --pfb write the
// font with its charstrings and private part encrypted, ready to load; --tfm also writes the subfont's
// TFM file, its characters as wide as the letter M of the TFM file given by --width-from (one em
// without it).
#pragma once

#include <cstdio>

namespace fontgen {

int Run(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace fontgen
