// A short-lived program run to its end, its output collected through a temporary file.
#include "peers/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "peers/temp_dir.h"

extern char** environ;

namespace peers {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(5);

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                          std::chrono::milliseconds limit) {
  TempDir log_dir("tvx-run-");
  const auto log_path = log_dir.path() / "output";
  std::vector<char*> args;
  for (const auto& arg : argv) {
    // posix_spawnp wants char* but does not change the strings; the pointers stay valid because
    // argv outlives the call.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Runs after the open of stdout, so stderr shares that descriptor and both streams land in the
  // file in the order written.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (!directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  }
  pid_t child = -1;
  const int error = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, and on failure there is no child to wait for.
  if (error != 0) {
    throw std::runtime_error("cannot run " + argv[0]);
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // 0 means the child still runs; once it has ended, this same call reaps it and fills status.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // The blocking wait reaps the killed child; its output is then read before log_dir goes away
      // with the exception.
      waitpid(child, &status, 0);
      throw std::runtime_error(argv[0] + " did not end: " + read_text(log_path));
    }
    std::this_thread::sleep_for(kPoll);
  }
  // An exit with 3 gives 3; death by a signal has no exit code and gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(log_path)};
}

}  // namespace peers
