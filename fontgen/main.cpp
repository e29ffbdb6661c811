// fontiva [options] TTF SUBFONT NAME UID_PREFIX: one Type 1 subfont on standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fontgen/fontiva.h"

int main(int argc, char** argv) {
  const int status = fontgen::Run(argc, argv, stdout, stderr);
  // The close writes what stdio still holds; its failure is as much a lost subfont as any other.
  if (std::fclose(stdout) != 0 && status == 0) {
    std::fprintf(stderr, "Can't write standard output: %s\n", std::strerror(errno));
    return -1;
  }
  return status;
}
