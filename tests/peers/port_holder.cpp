// Matching the sockets of /proc/net/{udp,tcp} with the descriptors in /proc/<pid>/fd.
#include "peers/port_holder.h"

#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace peers {
namespace {

constexpr const char* kListenState = "0A";

bool is_loopback_or_any(const std::string& address) { return address == "0100007F" || address == "00000000"; }

// The inodes of the sockets of `type` on the port, from one /proc/net table.
std::set<std::string> socket_inodes(int type, uint16_t port) {
  std::ifstream table(type == SOCK_STREAM ? "/proc/net/tcp" : "/proc/net/udp");
  std::set<std::string> inodes;
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    if (!is_loopback_or_any(local.substr(0, colon))) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    if (type == SOCK_STREAM && state != kListenState) continue;
    inodes.insert(inode);
  }
  return inodes;
}

// The process and every process below it: kamailio's sockets sit in the workers it forks.
std::vector<pid_t> with_descendants(pid_t pid) {
  std::vector<pid_t> found{pid};
  for (size_t next = 0; next < found.size(); ++next) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(found[next]) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child = 0; children >> child;) found.push_back(child);
    }
  }
  return found;
}

bool has_socket(pid_t pid, const std::set<std::string>& inodes) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    // "socket:[12345]"
    if (!error && target.starts_with("socket:[") && inodes.contains(target.substr(8, target.size() - 9))) return true;
  }
  return false;
}

}  // namespace

bool holds_port(pid_t pid, int type, uint16_t port) {
  const auto inodes = socket_inodes(type, port);
  if (inodes.empty()) return false;
  try {
    for (const pid_t member : with_descendants(pid))
      if (has_socket(member, inodes)) return true;
  } catch (const std::filesystem::filesystem_error&) {
    // A process went away while its folders were read.
  }
  return false;
}

}  // namespace peers
