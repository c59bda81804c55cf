#include "peers/orphan_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "peers/process_group.h"

namespace peers {
namespace {

// Runs in the forked watcher, so only async-signal-safe calls.
[[noreturn]] void watch(int stand_down_fd, pid_t process_group) {
  // Its own group, so that a signal sent to the test's group still leaves the watcher to clean up.
  ::setpgid(0, 0);
  // Holding no other descriptor: the test's output pipe must close when the test ends, and other guards' pipes too.
  if (stand_down_fd > 0) {
    ::close_range(0, static_cast<unsigned>(stand_down_fd) - 1, 0);
  }
  ::close_range(static_cast<unsigned>(stand_down_fd) + 1, UINT_MAX, 0);
  char byte = 0;
  ssize_t read_bytes = 0;
  do {
    read_bytes = ::read(stand_down_fd, &byte, 1);
  } while (read_bytes < 0 && errno == EINTR);
  // End of file without the stand-down byte: the test process is gone.
  if (read_bytes <= 0) {
    ::kill(-process_group, SIGKILL);
  }
  ::_exit(0);
}

}  // namespace

OrphanGuard::OrphanGuard(pid_t process_group) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::system_category(), "pipe2");
  }
  UniqueFd read_end(pipe_fds[0]);
  stand_down_.reset(pipe_fds[1]);
  watcher_ = ::fork();
  if (watcher_ < 0) {
    throw std::system_error(errno, std::system_category(), "fork");
  }
  if (watcher_ == 0) {
    watch(read_end.get(), process_group);
  }
}

OrphanGuard::~OrphanGuard() {
  constexpr char kStandDown = 's';
  [[maybe_unused]] const auto written = ::write(stand_down_.get(), &kStandDown, 1);
  stand_down_.reset();
  reap_child(watcher_);
}

}  // namespace peers
