// Running programs from tests: a program or a shell command line with given standard input, its exit
// status and both output streams kept apart; and a temporary folder that goes away with the test.
#pragma once

#include <string>
#include <vector>

namespace dvi::testing {

struct Outcome {
  int status = -1;  // the exit status, as the shell sees it (-1 of a program is 255); -1 when it was killed
  std::string out, err;
};

// Runs argv[0] (a path, or a name looked up in PATH) with the arguments and `stdin_text` on standard
// input. The streams go through files, not pipes, so a program that stops reading its input or writes
// much output cannot block or kill the test.
Outcome RunProgram(const std::vector<std::string>& argv, const std::string& stdin_text = "");

// Runs `command` with /bin/sh -c, the way popen and system would, but with both streams captured.
Outcome RunShell(const std::string& command, const std::string& stdin_text = "");

// Runs `command` as popen would: gives its standard output and passes its standard error on to the
// test's own, where a failing test shows it. `status`, when given, gets the exit status.
std::string ShellOutput(const std::string& command, int* status = nullptr);

// `s` in single quotes, for a shell command line.
std::string Quote(const std::string& s);

// A fresh, empty folder <system temporary folder>/<name>-XXXXXX, removed with everything in it when the
// object goes. Throws std::runtime_error when it cannot be made, which fails the test that wanted it.
class TempDir {
 public:
  explicit TempDir(const std::string& name);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace dvi::testing
