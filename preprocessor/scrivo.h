// Scrivo's order of work: arguments, the source, the output beside it, the rewriting, the rename.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace preprocessor {

// The most threads --jobs asks for.
inline constexpr unsigned kMaxJobs = 1024;

// The cores this process may run on (its affinity mask, so `taskset` counts), at least 1.
unsigned AvailableCores();

// Reads the N of --jobs N: a whole number from 1 to kMaxJobs.
bool ParseJobs(const std::string& text, unsigned& jobs);

// Runs the preprocessor on its two arguments (source, output; the program name not included), which
// "--jobs N" may precede: the rewriting then runs on N threads (default: AvailableCores()); one thread is
// the single-threaded pass, and every N writes the same bytes. The usage
// and the closing note go to `out`, failures to `err` in the C library's error-printing form. Gives the
// exit code: 0 once the output is in place, 1 otherwise (an existing output is then left as it was).
int RunScrivo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace preprocessor
