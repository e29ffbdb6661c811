// Scrivo's order of work: arguments, the source, the output beside it, the rewriting, the rename.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace preprocessor {

// Runs the preprocessor on its two arguments (source, output; the program name not included). The usage
// and the closing note go to `out`, failures to `err` in the C library's error-printing form. Gives the
// exit code: 0 once the output is in place, 1 otherwise (an existing output is then left as it was).
int RunScrivo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace preprocessor
