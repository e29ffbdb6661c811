/*
 * Runs shell commands for the tests and cuts a subfont's text into its characters, keeping what
 * lies between the opening lines and the closing ones.
 */
#include "fontgen/tests/fixtures.h"

namespace fontgen::testing {

std::string Shell(const std::string& command, int* status) {
  return dvi::testing::ShellOutput(command, status);
}

Run RunFontiva(const std::string& args) {
  return dvi::testing::RunShell(std::string(BIG5_BIN_DIR) + "/fontiva " + args);
}

std::vector<Character> Characters(const std::string& text) {
  std::vector<Character> chars;
  static const std::string kOpen = " {\n0 1000 hsbw\n";
  static const std::string kClose = "closepath\nendchar } |-\n";
  size_t at = 0;
  while ((at = text.find("\n/cjk", at)) != std::string::npos) {
    const size_t name = at + 5;
    const size_t open = text.find(kOpen, name);
    // A "closepath" between two contours is not followed by "endchar", so only the character's end
    // matches.
    const size_t close = text.find(kClose, open);
    if (open == std::string::npos || close == std::string::npos) break;
    Character c;
    c.n = std::stoi(text.substr(name, open - name));
    c.body = text.substr(open + kOpen.size(), close - open - kOpen.size());
    chars.push_back(c);
    // The newline that ends the closing text also begins the next "\n/cjk", so the search must not
    // go past it.
    at = close;
  }
  return chars;
}

}  // namespace fontgen::testing
