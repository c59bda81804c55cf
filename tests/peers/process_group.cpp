/*
 * Finds a group's members by walking the numeric entries of /proc and comparing the group field of
 * each stat file, while existence is asked of the kernel directly. A process that vanishes during
 * the walk yields no group and is left out, so the list is only a snapshot.
 */
#include "peers/process_group.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace peers {
namespace {

// The process group in /proc/<pid>/stat: the third field after the parenthesised command name, which may itself hold
// spaces and parentheses.
std::optional<pid_t> group_of(const std::filesystem::path& stat_path) {
  std::ifstream stat_file(stat_path);
  std::string stat;
  if (!std::getline(stat_file, stat)) {
    return std::nullopt;
  }
  // The last parenthesis counts, since the name may hold one too: "7 (a) b) S 1 7" leaves " S 1
  // 7", so the group is 7.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  pid_t parent = 0;
  pid_t group = 0;
  if (!(fields >> state >> parent >> group)) {
    return std::nullopt;
  }
  return group;
}

std::optional<pid_t> as_pid(const std::string& name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size()) {
    return std::nullopt;
  }
  return pid;
}

}  // namespace

std::vector<pid_t> process_group_members(pid_t process_group) {
  std::vector<pid_t> members;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto pid = as_pid(entry.path().filename().string());
    if (pid && group_of(entry.path() / "stat") == process_group) {
      members.push_back(*pid);
    }
  }
  return members;
}

// Signal 0 delivers nothing and only checks. A refusal such as EPERM still means a member is
// there, so ESRCH alone counts as gone.
bool process_group_exists(pid_t process_group) { return ::kill(-process_group, 0) == 0 || errno != ESRCH; }

void reap_child(pid_t child) {
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace peers
