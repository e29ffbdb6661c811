// big5tex's command line: every path made absolute as it is read, so that a relative --config or --ttf
// means the file in the current folder, and a missing one is an error before any work.
#pragma once

#include <cstdio>
#include <string>

namespace pipeline {

struct Options {
  std::string format = "pdf";  // "pdf" or "ps"
  std::string output;          // absolute; empty: SOURCE.FORMAT beside the source
  bool keep = false;
  bool view = false;
  bool times = false;
  bool utf8 = false;  // the sources are UTF-8 whatever they look like
  bool src_specials = false;
  int timeout_seconds = 600;  // for each run of an external program
  std::string ttf;            // absolute
  std::string face;           // of a font collection: its number or name; empty: the first
  std::string bold_ttf;       // absolute; empty: the bold faces are the regular font, stroked
  std::string config;         // absolute; empty: the built-in faces
  std::string cache;          // absolute
  std::string texdir;         // the marker macros
  std::string source;         // as the user wrote it
  std::string source_path;    // absolute
};

enum class ParseOutcome { kRun, kHelp, kError };

// Reads the arguments (argv[0] is the program). On kError the message, and for a wrong use the usage,
// have gone to `err`; on kHelp the usage has gone to `out`.
ParseOutcome ParseOptions(int argc, const char* const* argv, Options& options, std::FILE* out,
                          std::FILE* err);

}  // namespace pipeline
