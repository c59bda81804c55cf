#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "peers/unique_fd.h"

// Sockets on 127.0.0.1, the only address the test peers use.
namespace peers {

sockaddr_in loopback_address(uint16_t port);

// A socket of `type` (SOCK_DGRAM or SOCK_STREAM) bound to 127.0.0.1:port (0 for any free port); an invalid fd with
// errno set when that fails.
UniqueFd bind_loopback(int type, uint16_t port);

// The local port of a bound socket; throws std::system_error on failure.
uint16_t bound_port(int socket_fd);

// The IPv4 address of a connected socket's other end as text; empty on failure.
std::string peer_host(int socket_fd);

// A TCP port on 127.0.0.1 that refuses connections while this lives: bound here and never listening, so no other
// program can take it and answer. Throws std::system_error when no port can be bound.
class RefusingTcpPort {
 public:
  RefusingTcpPort();
  uint16_t port() const { return port_; }

 private:
  UniqueFd socket_;
  uint16_t port_;
};

}  // namespace peers
