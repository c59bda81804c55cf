#pragma once

#include <cstdint>

// Ports on 127.0.0.1 that were free a moment ago: another process may still take one before the caller binds it, so
// callers that start servers retry with a new port when the server fails to bind. All throw on socket errors.
namespace peers {

uint16_t free_udp_port();
uint16_t free_tcp_port();

// A port free for both UDP and TCP, for servers that listen on both.
uint16_t free_udp_tcp_port();

}  // namespace peers
