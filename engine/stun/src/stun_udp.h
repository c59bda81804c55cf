// The three UDP operations of the STUN tests. Sockets are plain descriptors; the caller closes them.
#pragma once

#include <cstdint>

namespace engine {

using Socket = int;
constexpr Socket INVALID_SOCKET = -1;

// A UDP socket bound to `port` on `interfaceIp` (host byte order; 0 or 127.0.0.1 = any address), or
// INVALID_SOCKET with a diagnostic line.
Socket openPort(uint16_t port, uint32_t interfaceIp, bool verbose);
// Receives one datagram of at most `*len` bytes into `buf`; on success `*len` is its size, the buffer is
// NUL-terminated after it and the sender's address and port are stored in host byte order. A datagram that
// leaves fewer than 2 bytes of the buffer free fails.
bool getMessage(Socket fd, char* buf, int* len, uint32_t* srcIp, uint16_t* srcPort, bool verbose);
// Sends `len` bytes to dstIp:dst_port (host byte order), or on a connected socket when the port is 0 (then the
// address must be 0). True when every byte went out.
bool sendMessage(Socket fd, const char* buf, int len, uint32_t dstIp, uint16_t dst_port, bool verbose);

}  // namespace engine
