// relaunch <application folder> <pid>: waits until the process is gone, then starts <folder>/tavrinolex in a session
// of its own, without a shell, and exits 0; 1 with a message on stderr when it cannot.
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr auto kWaitLimit = 30s;
constexpr auto kPollPause = 50ms;
constexpr char kProgramName[] = "tavrinolex";

std::optional<pid_t> parse_pid(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// A process that has ended but is not reaped yet (a zombie) counts as gone.
bool process_gone(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name, which is in parentheses and may hold anything.
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z';
}

bool wait_until_gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollPause);
  }
  return true;
}

// Starts the program detached: a new session, so that it outlives us and the terminal of the old one.
int start_detached(const std::string& program) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string argument0 = program;
  char* argv[] = {argument0.data(), nullptr};
  pid_t child = 0;
  const int error = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: relaunch <application folder> <pid>\n");
    return 1;
  }
  const std::optional<pid_t> pid = parse_pid(argv[2]);
  if (!pid) {
    std::fprintf(stderr, "relaunch: \"%s\" is not a process id\n", argv[2]);
    return 1;
  }
  if (!wait_until_gone(*pid)) {
    std::fprintf(stderr, "relaunch: process %d did not end within %lld s\n", static_cast<int>(*pid),
                 static_cast<long long>(kWaitLimit.count()));
    return 1;
  }
  const std::string program = std::string(argv[1]) + "/" + kProgramName;
  if (const int error = start_detached(program); error != 0) {
    std::fprintf(stderr, "relaunch: cannot start %s: %s\n", program.c_str(), std::strerror(error));
    return 1;
  }
  return 0;
}
