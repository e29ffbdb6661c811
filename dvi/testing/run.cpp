/*
 * Runs a child process with its three streams tied to files in a temporary folder, waits for it
 * and reads the output files back. RunShell and ShellOutput are layers over RunProgram, and
 * TempDir owns the folder, which must last until both outputs are read.
 */
#include "dvi/testing/run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "dvi/testing/files.h"

extern char** environ;

namespace dvi::testing {
namespace {

namespace fs = std::filesystem;

}  // namespace

Outcome RunProgram(const std::vector<std::string>& argv, const std::string& stdin_text) {
  Outcome r;
  if (argv.empty()) return r;
  // The three streams of the run, in a folder of its own.
  const TempDir streams("run");
  const std::string in = streams.File("in"), out = streams.File("out"), err = streams.File("err");
  // The unnamed stream is closed at the end of this statement, so the input is fully written
  // before the child opens it.
  std::ofstream(in, std::ios::binary) << stdin_text;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // The pointers borrow argv's strings, and the list must end with a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;

  int raw = 0;
  // A signal can interrupt the wait; trying again keeps the child from being left unreaped.
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return r;
  }
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

Outcome RunShell(const std::string& command, const std::string& stdin_text) {
  return RunProgram({"/bin/sh", "-c", command}, stdin_text);
}

std::string ShellOutput(const std::string& command, int* status) {
  const Outcome r = RunShell(command);
  std::cerr << r.err;
  if (status != nullptr) *status = r.status;
  return r.out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

TempDir::TempDir(const std::string& name) {
  std::string tmpl = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
  // mkdtemp replaces the X's in the buffer itself, so path_ is taken from tmpl afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder " + tmpl + ": " + std::strerror(errno));
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace dvi::testing
