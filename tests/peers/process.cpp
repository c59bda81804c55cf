#include "peers/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "peers/find_program.h"
#include "peers/process_group.h"
#include "peers/unique_fd.h"

namespace peers {
namespace {

constexpr auto kKillWait = std::chrono::seconds(2);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

[[noreturn]] void throw_errno(int error, const std::string& what) {
  throw std::system_error(error, std::system_category(), what);
}

UniqueFd open_or_throw(const std::filesystem::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    throw_errno(errno, "open " + path.string());
  }
  return fd;
}

// The descriptors the child is given, prepared before fork because the child may only make async-signal-safe calls.
struct ChildSetup {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::vector<char*> argv;
  UniqueFd stdin_fd;
  UniqueFd log_fd;
  UniqueFd exec_error_read;
  UniqueFd exec_error_write;
};

ChildSetup prepare_child(const std::vector<std::string>& argv, const std::filesystem::path& log_path) {
  if (argv.empty()) {
    throw_errno(EINVAL, "no program given");
  }
  const auto program = find_program(argv[0]);
  if (!program) {
    throw_errno(ENOENT, "find " + argv[0]);
  }
  ChildSetup setup{.program = *program,
                   .arguments = argv,
                   .argv = {},
                   .stdin_fd = open_or_throw("/dev/null", O_RDONLY),
                   .log_fd = open_or_throw(log_path, O_WRONLY | O_CREAT | O_APPEND),
                   .exec_error_read = {},
                   .exec_error_write = {}};
  for (auto& argument : setup.arguments) {
    setup.argv.push_back(argument.data());
  }
  setup.argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw_errno(errno, "pipe2");
  }
  setup.exec_error_read.reset(pipe_fds[0]);
  setup.exec_error_write.reset(pipe_fds[1]);
  return setup;
}

// Runs in the forked child: only async-signal-safe calls. Reports a failed exec through the pipe.
[[noreturn]] void exec_child(const ChildSetup& setup) {
  ::setpgid(0, 0);
  ::dup2(setup.stdin_fd.get(), STDIN_FILENO);
  ::dup2(setup.log_fd.get(), STDOUT_FILENO);
  ::dup2(setup.log_fd.get(), STDERR_FILENO);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(setup.program.c_str(), setup.argv.data());
  const int error = errno;
  [[maybe_unused]] const auto written = ::write(setup.exec_error_write.get(), &error, sizeof error);
  ::_exit(127);
}

// The errno of a failed exec, or 0 once the exec succeeded and closed the pipe.
int exec_error(int read_fd) {
  int error = 0;
  ssize_t read_bytes = 0;
  do {
    read_bytes = ::read(read_fd, &error, sizeof error);
  } while (read_bytes < 0 && errno == EINTR);
  return read_bytes == sizeof error ? error : 0;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::filesystem::path& log_path) {
  // Members of the group that outlive the program are reparented to this process instead of to init, which may never
  // reap them; only then can stop() wait for the whole group.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  auto setup = prepare_child(argv, log_path);
  pid_ = ::fork();
  if (pid_ < 0) {
    throw_errno(errno, "fork");
  }
  if (pid_ == 0) {
    exec_child(setup);
  }
  // Also here, so that the group exists before anything signals it.
  ::setpgid(pid_, pid_);
  setup.exec_error_write.reset();
  if (const int error = exec_error(setup.exec_error_read.get()); error != 0) {
    reap_child(pid_);
    throw_errno(error, "exec " + setup.program.string());
  }
  try {
    guard_ = std::make_unique<OrphanGuard>(pid_);
  } catch (...) {
    ::kill(-pid_, SIGKILL);
    reap_child(pid_);
    throw;
  }
}

Process::~Process() { stop(); }

bool Process::running() {
  reap_group();
  return !leader_exited_;
}

int Process::exit_status() {
  reap_group();
  return exit_status_;
}

bool Process::ends_within(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

void Process::stop(std::chrono::milliseconds grace) {
  if (!guard_) {
    return;
  }
  if (reap_group()) {
    ::kill(-pid_, SIGTERM);
    if (!wait_for_group_exit(grace)) {
      ::kill(-pid_, SIGKILL);
      wait_for_group_exit(kKillWait);
    }
  }
  // A group that survived even SIGKILL stays with the guard, which kills it again when the test process ends.
  if (!reap_group()) {
    guard_.reset();
  }
}

// Reaps the members that have exited; true while any member is left. Once the program has exited, every member left
// is a child of this process (the subreaper), so "no child in the group" means the group is gone.
bool Process::reap_group() {
  while (true) {
    int status = 0;
    const pid_t reaped = ::waitpid(-pid_, &status, WNOHANG);
    if (reaped == pid_) {
      leader_exited_ = true;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (reaped > 0 || (reaped < 0 && errno == EINTR)) {
      continue;
    }
    return reaped == 0;
  }
}

bool Process::wait_for_group_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (reap_group()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

}  // namespace peers
