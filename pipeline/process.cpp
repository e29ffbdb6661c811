#include "pipeline/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace pipeline {
namespace {

// The group of the program running now, for the signal handler; 0 when none runs.
volatile sig_atomic_t running_group = 0;
volatile sig_atomic_t interrupted = 0;
struct sigaction saved[3];
constexpr int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int) {
  interrupted = 1;
  const pid_t group = running_group;
  if (group > 0) kill(-group, SIGKILL);
}

// The environment of the child: ours, with the request's entries replacing those of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

StopOnSignals::StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int k = 0; k < 3; ++k) sigaction(kStopSignals[k], &action, &saved[k]);
}

StopOnSignals::~StopOnSignals() {
  for (int k = 0; k < 3; ++k) sigaction(kStopSignals[k], &saved[k], nullptr);
}

bool Interrupted() { return interrupted != 0; }

ProcessResult RunProcess(const ProcessRequest& request) {
  ProcessResult result;
  if (request.argv.empty()) {
    result.error = "no program";
    return result;
  }
  if (Interrupted()) {
    result.interrupted = true;
    return result;
  }
  // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = ChildEnvironment(request.env);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  const std::string output = request.output.empty() ? "/dev/null" : request.output;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    result.error = std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return result;
  }
  if (pid == 0) {
    // A group of its own, so that the time limit ends the programs it starts too (TeX's mktexpk, the
    // driver's Ghostscript).
    setpgid(0, 0);
    int err = 0;
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) err = errno;
    if (err == 0 && !request.folder.empty() && chdir(request.folder.c_str()) != 0) err = errno;
    if (err == 0) {
      execvpe(argv[0], argv.data(), envp.data());
      err = errno;
    }
    // The parent learns why through the pipe, which the exec would have closed.
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  // Also here, so that the group exists before the parent may have to end it.
  setpgid(pid, pid);
  running_group = pid;
  close(report[1]);
  int err = 0;
  const ssize_t n = read(report[0], &err, sizeof err);
  close(report[0]);
  if (n == sizeof err) {
    waitpid(pid, nullptr, 0);
    result.error = std::strerror(err);
    return result;
  }
  result.started = true;
  struct Clear {
    ~Clear() { running_group = 0; }
  } clear;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout_seconds);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // What the program left running in its group goes with it.
      kill(-pid, SIGKILL);
      return result;
    }
    if (done < 0 && errno != EINTR) {
      result.error = std::strerror(errno);
      return result;
    }
    if (Interrupted()) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      result.interrupted = true;
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      result.timed_out = true;
      return result;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

std::string Describe(const ProcessRequest& request, const ProcessResult& result) {
  const std::string name = request.argv.empty() ? "?" : request.argv[0];
  if (result.interrupted) return "interrupted while " + name + " ran";
  if (!result.started) return name + ": " + result.error;
  if (result.timed_out)
    return name + " took longer than " + std::to_string(request.timeout_seconds) + " s and was stopped";
  if (result.status < 0) return name + " was ended by a signal";
  return name + " exited with status " + std::to_string(result.status);
}

}  // namespace pipeline
