#include "fontgen/tests/fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fontgen::testing {

std::string Shell(const std::string& command, int* status) {
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  if (p == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int raw = pclose(p);
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000;
  return out;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

ScratchDir::ScratchDir(const std::string& name) {
  // Tests run as parallel processes, from more than one build tree: the process id keeps them apart.
  path_ = ::testing::TempDir() + "fontgen_" + name + "_" + std::to_string(getpid());
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Run RunFontiva(const std::string& args) {
  static int count = 0;
  const std::string err =
      ::testing::TempDir() + "fontiva_err_" + std::to_string(getpid()) + "_" + std::to_string(count++);
  Run r;
  r.out = Shell(std::string(BIG5_BIN_DIR) + "/fontiva " + args + " 2>" + err, &r.status);
  r.err = ReadText(err);
  std::filesystem::remove(err);
  return r;
}

std::vector<Character> Characters(const std::string& text) {
  std::vector<Character> chars;
  static const std::string kOpen = " {\n0 1000 hsbw\n";
  static const std::string kClose = "closepath\nendchar } |-\n";
  size_t at = 0;
  while ((at = text.find("\n/cjk", at)) != std::string::npos) {
    const size_t name = at + 5;
    const size_t open = text.find(kOpen, name);
    const size_t close = text.find(kClose, open);
    if (open == std::string::npos || close == std::string::npos) break;
    Character c;
    c.n = std::stoi(text.substr(name, open - name));
    c.body = text.substr(open + kOpen.size(), close - open - kOpen.size());
    chars.push_back(c);
    at = close;
  }
  return chars;
}

}  // namespace fontgen::testing
