#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/orphan_guard.h"

namespace peers {

// A child program in a process group of its own, with stdin from /dev/null and stdout and stderr appended to a log
// file. Everything in the group is stopped and reaped by stop() or the destructor, and killed by an OrphanGuard if the
// test process dies first.
class Process {
 public:
  // argv[0] is looked up in PATH unless it has a slash. Throws std::system_error when the program cannot be run.
  Process(const std::vector<std::string>& argv, const std::filesystem::path& log_path);
  ~Process();

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Also the id of its process group.
  pid_t pid() const { return pid_; }

  // Whether the program itself has not exited yet.
  bool running();
  // The program's exit status once it has exited; -1 while it runs or when a signal ended it.
  int exit_status();
  // Waits for the program to exit by itself; true when it did within `within`.
  bool ends_within(std::chrono::milliseconds within);

  // SIGTERM to the group, SIGKILL to what is left after `grace`; returns once the whole group is reaped.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

 private:
  bool reap_group();
  bool wait_for_group_exit(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  bool leader_exited_ = false;
  int exit_status_ = -1;
  std::unique_ptr<OrphanGuard> guard_;
};

}  // namespace peers
