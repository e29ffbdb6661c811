// scrivo [--jobs N] BREVONFILE TEXFILE: turns a Brevon source (TeX with Big5 text) into a standard TeX file.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "preprocessor/scrivo.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = preprocessor::RunScrivo(args, stdout, stderr);
  // Only a person at a terminal can press Return; in scripts and pipelines the run just ends. A question
  // for the usage or the version needs no Return either.
  const bool asked = args.size() == 1 && (args[0] == "--help" || args[0] == "--version");
  if (status == 0 && !asked && isatty(STDIN_FILENO)) std::getchar();
  return status;
}
