/*
 * Copies whole files to and from strings through binary streams, so line ends and zero bytes pass
 * unchanged.
 */
#include "dvi/testing/files.h"

#include <fstream>
#include <sstream>

namespace dvi::testing {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace dvi::testing
