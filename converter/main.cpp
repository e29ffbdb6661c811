// tessaro [--jobs N] INI SOURCE.dvi TARGET.dvi: sets the marked Chinese characters of a DVI file in subfonts.
#include <iostream>
#include <string>
#include <vector>

#include "converter/tessaro.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = converter::RunTessaro(args, std::cout);
  std::cout.flush();
  return status;
}
