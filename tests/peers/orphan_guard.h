#pragma once

#include <sys/types.h>

#include "peers/unique_fd.h"

namespace peers {

// A small watcher process that kills a process group with SIGKILL when this process dies without standing the guard
// down first, so a crashed or timed-out test leaves no servers behind. Throws std::system_error when it cannot start.
class OrphanGuard {
 public:
  explicit OrphanGuard(pid_t process_group);
  // Stands down: the group is left alone.
  ~OrphanGuard();

  OrphanGuard(const OrphanGuard&) = delete;
  OrphanGuard& operator=(const OrphanGuard&) = delete;

 private:
  UniqueFd stand_down_;
  pid_t watcher_ = -1;
};

}  // namespace peers
