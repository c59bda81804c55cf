#include "peers/free_port.h"

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "peers/loopback.h"

namespace peers {
namespace {

constexpr int kUdpTcpAttempts = 50;

UniqueFd bind_any_port(int type) {
  auto socket_fd = bind_loopback(type, 0);
  if (!socket_fd.valid()) {
    throw std::system_error(errno, std::system_category(), "bind 127.0.0.1:0");
  }
  return socket_fd;
}

uint16_t free_port(int type) { return bound_port(bind_any_port(type).get()); }

}  // namespace

uint16_t free_udp_port() { return free_port(SOCK_DGRAM); }

uint16_t free_tcp_port() { return free_port(SOCK_STREAM); }

uint16_t free_udp_tcp_port() {
  for (int attempt = 0; attempt < kUdpTcpAttempts; ++attempt) {
    const auto udp = bind_any_port(SOCK_DGRAM);
    const auto port = bound_port(udp.get());
    if (bind_loopback(SOCK_STREAM, port).valid()) {
      return port;
    }
  }
  throw std::runtime_error("no port on 127.0.0.1 is free for both UDP and TCP");
}

}  // namespace peers
