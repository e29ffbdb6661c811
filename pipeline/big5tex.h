// big5tex: a Big5 (or UTF-8) TeX or LaTeX source to PDF or PostScript in one command. Scrivo rewrites
// every Big5 file of the document into a scratch tree of the same layout; TeX or LaTeX runs there until
// its files settle (with BibTeX and makeindex); the converter lists the subfonts the DVI needs, the
// missing ones are made on threads into a cache, the converter sets the characters in them, and
// dvipdfmx or dvips writes the result, which is put in place only when it is complete.
#pragma once

#include <cstdio>

namespace pipeline {

// The whole run: progress and the closing note go to `out`, failures to `err`. Gives the exit status:
// 0 once the result is in place, 1 otherwise (nothing is then written beside the source but TeX's log).
int Run(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace pipeline
