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

// One row of /proc/net/{udp,tcp}: a socket on loopback or on every address.
struct SocketRow {
  uint16_t port = 0;
  std::string state;
  size_t receive_queue = 0;
  std::string inode;
};

std::vector<SocketRow> loopback_sockets(int type) {
  std::ifstream table(type == SOCK_STREAM ? "/proc/net/tcp" : "/proc/net/udp");
  std::vector<SocketRow> rows;
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto colon = local.find(':');
    const auto queue_colon = queues.find(':');  // "tx_queue:rx_queue", in hex
    if (colon == std::string::npos || queue_colon == std::string::npos) continue;
    if (!is_loopback_or_any(local.substr(0, colon))) continue;
    rows.push_back({static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)), state,
                    std::stoul(queues.substr(queue_colon + 1), nullptr, 16), inode});
  }
  return rows;
}

// The inodes of the sockets of `type` on the port.
std::set<std::string> socket_inodes(int type, uint16_t port) {
  std::set<std::string> inodes;
  for (const SocketRow& row : loopback_sockets(type)) {
    if (row.port != port) continue;
    if (type == SOCK_STREAM && row.state != kListenState) continue;
    inodes.insert(row.inode);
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

size_t udp_receive_queue(uint16_t port) {
  size_t queued = 0;
  for (const SocketRow& row : loopback_sockets(SOCK_DGRAM))
    if (row.port == port) queued += row.receive_queue;
  return queued;
}

}  // namespace peers
