// Whether a given process holds a port on loopback: a peer whose start was answered may still lack one of its ports,
// which another program took between the pick and the peer's bind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace peers {

// True when the process `pid`, or a process it started, has a socket of `type` bound to 127.0.0.1:port or 0.0.0.0:port
// (SOCK_DGRAM), or listening there (SOCK_STREAM). Reads /proc; callable from any thread.
bool holds_port(pid_t pid, int type, uint16_t port);

// The bytes waiting to be read on the UDP sockets bound to 127.0.0.1:port or 0.0.0.0:port, as the kernel counts
// them (datagrams with their overhead); 0 once the holder has read everything. Reads /proc; callable from any thread.
size_t udp_receive_queue(uint16_t port);

}  // namespace peers
