// External programs (TeX, BibTeX, makeindex, Ghostscript, the DVI drivers) started with an argument
// vector, never through a shell, each within a time limit.
#pragma once

#include <string>
#include <vector>

namespace pipeline {

struct ProcessRequest {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  std::string folder;             // the folder the program runs in; empty: the current one
  std::vector<std::string> env;   // NAME=VALUE entries set on top of the environment
  std::string output;             // file taking standard output and standard error; empty: /dev/null
  int timeout_seconds = 600;      // the program (its whole process group) is killed after this
};

struct ProcessResult {
  bool started = false;      // false: the program could not be run (`error` says why)
  bool timed_out = false;    // killed at the time limit
  bool interrupted = false;  // killed because the driver was asked to stop
  int status = -1;           // the exit status; -1 when it ended by a signal
  std::string error;
  bool ok() const { return started && !timed_out && status == 0; }
};

// While an object of this class lives, SIGINT, SIGTERM and SIGHUP do not end the process: they end the
// program running (its whole group, which Ctrl+C at the terminal does not reach) and mark the run as
// interrupted, so that the driver stops and removes what it made. The old handlers come back after.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
};

// True once a signal asked the run to stop.
bool Interrupted();

// Runs the program to its end, to its time limit, or until the run is interrupted. Standard input is
// /dev/null, so a program that asks the terminal (TeX at an error) reads its end instead of waiting for a
// user.
ProcessResult RunProcess(const ProcessRequest& request);

// What went wrong with a run that is not ok(), for a message: "tex took longer than 600 s and was
// stopped", "dvipdfmx exited with status 1", "gs: No such file or directory".
std::string Describe(const ProcessRequest& request, const ProcessResult& result);

}  // namespace pipeline
