/*
 * Finds ports by binding a loopback socket to port 0 and reading back which one the kernel chose;
 * the socket is closed again before the caller gets the number. Ports queued by hand_out_first()
 * go before that, from one queue under a mutex that UDP, TCP and combined picks share.
 */
#include "peers/free_port.h"

#include <sys/socket.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "peers/loopback.h"

namespace peers {
namespace {

constexpr int kUdpTcpAttempts = 50;

std::mutex gHandedOutLock;
std::deque<uint16_t> gHandedOutFirst;

std::optional<uint16_t> next_handed_out() {
  const std::lock_guard<std::mutex> hold(gHandedOutLock);
  if (gHandedOutFirst.empty()) return std::nullopt;
  const uint16_t port = gHandedOutFirst.front();
  gHandedOutFirst.pop_front();
  return port;
}

UniqueFd bind_any_port(int type) {
  auto socket_fd = bind_loopback(type, 0);
  if (!socket_fd.valid()) {
    // Relies on errno still being that of the failed bind_loopback() call, so nothing may come
    // between the two.
    throw std::system_error(errno, std::system_category(), "bind 127.0.0.1:0");
  }
  return socket_fd;
}

uint16_t free_port(int type) {
  if (const auto handed_out = next_handed_out()) return *handed_out;
  // The temporary socket lives to the end of this expression, so the port is read while it is
  // still bound.
  return bound_port(bind_any_port(type).get());
}

}  // namespace

uint16_t free_udp_port() { return free_port(SOCK_DGRAM); }

uint16_t free_tcp_port() { return free_port(SOCK_STREAM); }

uint16_t free_udp_tcp_port() {
  if (const auto handed_out = next_handed_out()) return *handed_out;
  for (int attempt = 0; attempt < kUdpTcpAttempts; ++attempt) {
    // Stays bound while TCP is tried on the same number. If TCP is taken there, the next round
    // asks for another UDP port.
    const auto udp = bind_any_port(SOCK_DGRAM);
    const auto port = bound_port(udp.get());
    if (bind_loopback(SOCK_STREAM, port).valid()) {
      return port;
    }
  }
  throw std::runtime_error("no port on 127.0.0.1 is free for both UDP and TCP");
}

void hand_out_first(const std::vector<uint16_t>& ports) {
  const std::lock_guard<std::mutex> hold(gHandedOutLock);
  // Appends, so handing out 5000 and later 5001 gives them in that order.
  gHandedOutFirst.insert(gHandedOutFirst.end(), ports.begin(), ports.end());
}

}  // namespace peers
