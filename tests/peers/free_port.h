#pragma once

#include <cstdint>
#include <vector>

// Ports on 127.0.0.1 that were free a moment ago: another process may still take one before the caller binds it, so
// every start that hands one to a server checks that the server holds it (holds_port) and retries with new ports
// when it does not. All throw on socket errors; callable from any thread.
namespace peers {

uint16_t free_udp_port();
uint16_t free_tcp_port();

// A port free for both UDP and TCP, for servers that listen on both.
uint16_t free_udp_tcp_port();

// For the tests of those starts: the next picks hand out these ports first, in order, free or not.
void hand_out_first(const std::vector<uint16_t>& ports);

}  // namespace peers
