// Driving the X screen from window tests: child programs started with an argument vector (never
// through a shell), and waits that keep Tk's event loop turning until a condition holds.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tcl.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dedup::testing {

/// Handles every pending Tk and Tcl event, without waiting for new ones.
inline void pump_events() {
  while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
  }
}

/// Turns the event loop until `done()` holds or `seconds` have passed; returns `done()`.
inline bool pump_until(const std::function<bool()>& done, double seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    pump_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

/// A program started in the background (found on PATH); killed and reaped when the handle goes.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
      pid_ = 0;
      ADD_FAILURE() << "cannot start " << argv[0] << ": error " << rc;
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ == 0 || exited_) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  bool started() const { return pid_ != 0; }

  /// True once the program has ended; its exit status is then in exit_code().
  bool exited() {
    if (pid_ == 0 || exited_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exited_;
  }
  int exit_code() const { return exit_code_; }

 private:
  pid_t pid_ = 0;
  bool exited_ = false;
  int exit_code_ = -1;
};

/// Runs `argv` to its end while Tk's events keep being handled (the program may wait on this
/// process's windows); true when it exited with status 0 within `seconds`.
inline bool run_pumping(const std::vector<std::string>& argv, double seconds = 20) {
  ChildProcess child(argv);
  if (!child.started()) return false;
  return pump_until([&] { return child.exited(); }, seconds) && child.exit_code() == 0;
}

}  // namespace dedup::testing
