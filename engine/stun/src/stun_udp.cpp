// UDP sockets of the STUN tests, with the diagnostics the tests' callers rely on.
#include "stun_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "common/unique_fd.h"
#include "stun_check.h"

namespace engine {

namespace {

constexpr uint32_t kLoopbackAddress = 0x7F000001;

// Takes both values in host byte order and converts them here, so callers must not apply htons or
// htonl first. Port 3478 (0x0D96) is stored as bytes 0D 96.
sockaddr_in ipv4_address(uint32_t ip, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(ip);
  return address;
}

// The error number comes in as a value because the stream writes below may change errno before
// strerror runs. Without `verbose` an unavailable address goes unreported.
void report_bind_error(int error, uint16_t port, bool verbose) {
  switch (error) {
    case EADDRNOTAVAIL:
      if (verbose) std::cerr << "Cannot assign requested address" << std::endl;
      break;
    case EADDRINUSE:
      std::cerr << "Port " << port << " for receiving UDP is in use" << std::endl;
      break;
    case 0:
      std::cerr << "Could not bind socket" << std::endl;
      break;
    default:
      std::cerr << "Could not bind UDP receive port" << std::endl;
      std::cerr << "Error=" << error << " " << std::strerror(error) << std::endl;
      break;
  }
}

void report_receive_error(int error) {
  switch (error) {
    case ECONNRESET:
      std::cerr << "Error connection reset - host not reachable" << std::endl;
      break;
    case ENOTSOCK:
      std::cerr << "Error fd not a socket" << std::endl;
      break;
    default:
      std::cerr << "Socket Error=" << error << std::endl;
      break;
  }
}

void report_send_error(int error) {
  switch (error) {
    case EAFNOSUPPORT:
      std::cerr << "err EAFNOSUPPORT in send" << std::endl;
      break;
    // The peer is gone; the tests simply get no answer.
    case ECONNREFUSED:
    // Silence here affects only the log: sendMessage still returns false for these errors.
    case EHOSTDOWN:
    case EHOSTUNREACH:
      break;
    default:
      std::cerr << "err " << error << " " << std::strerror(error) << " in send" << std::endl;
      break;
  }
}

}  // namespace

Socket openPort(uint16_t port, uint32_t interfaceIp, bool verbose) {
  tvx::UniqueFd owned(socket(PF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  const Socket fd = owned.get();
  if (!owned.valid()) {
    std::cerr << "Could not create a UDP socket:" << errno << std::endl;
    return INVALID_SOCKET;
  }
  // Loopback is widened to the wildcard address, so a caller passing 0x7F000001 gets a socket that
  // receives on every interface, just as with 0.
  bool any_address = interfaceIp == 0 || interfaceIp == kLoopbackAddress;
  if (verbose && !any_address)
    std::cerr << "Binding to interface 0x" << std::hex << interfaceIp << std::dec << std::endl;
  sockaddr_in address = ipv4_address(any_address ? INADDR_ANY : interfaceIp, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    report_bind_error(errno, port, verbose);
    return INVALID_SOCKET;
  }
  if (verbose) std::cerr << "Opened port " << port << " with fd " << fd << std::endl;
  // Ownership leaves `owned` only after a successful bind; the failing return above keeps the
  // descriptor there.
  return owned.release();
}

// Each failing return comes before the output parameters are written, so `*len`, `*srcIp` and
// `*srcPort` keep their values, though `buf` may have been overwritten.
bool getMessage(Socket fd, char* buf, int* len, uint32_t* srcIp, uint16_t* srcPort, bool verbose) {
  stun_check(fd != INVALID_SOCKET, "fd != INVALID_SOCKET");
  int originalSize = *len;
  stun_check(originalSize > 0, "originalSize > 0");
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  ssize_t received =
      recvfrom(fd, buf, static_cast<size_t>(originalSize), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
  if (received < 0) {
    report_receive_error(errno);
    return false;
  }
  // An empty datagram is legal in UDP and also yields 0, so it is reported here and counts as a
  // failure.
  if (received == 0) {
    std::cerr << "socket closed? zero len" << std::endl;
    return false;
  }
  // recvfrom cuts a longer datagram to the buffer without an error, so a nearly full buffer is
  // refused as possibly truncated. With 100 bytes, 98 received pass and 99 or 100 fail, which also
  // leaves room for the terminator.
  if (received + 1 >= originalSize) {
    if (verbose) std::cerr << "Received a message that was too large" << std::endl;
    return false;
  }
  *len = static_cast<int>(received);
  buf[received] = '\0';
  *srcIp = ntohl(from.sin_addr.s_addr);
  *srcPort = ntohs(from.sin_port);
  return true;
}

bool sendMessage(Socket fd, const char* buf, int len, uint32_t dstIp, uint16_t dst_port, bool verbose) {
  stun_check(fd != INVALID_SOCKET, "fd != INVALID_SOCKET");
  ssize_t sent;
  // The port alone picks the mode: non-zero uses sendto with an explicit destination, zero relies
  // on the peer set by an earlier connect.
  if (dst_port != 0) {
    stun_check(dstIp != 0, "dstIp != 0");
    sockaddr_in to = ipv4_address(dstIp, dst_port);
    sent = sendto(fd, buf, static_cast<size_t>(len), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } else {
    stun_check(dstIp == 0, "dstIp == 0");
    sent = send(fd, buf, static_cast<size_t>(len), 0);
  }
  if (sent < 0) {
    report_send_error(errno);
    return false;
  }
  // A call with `len` 0 also ends here, as a successful zero-length send returns 0.
  if (sent == 0) {
    std::cerr << "no data sent in send" << std::endl;
    return false;
  }
  if (sent != len) {
    if (verbose) std::cerr << "only " << sent << " out of " << len << " bytes sent" << std::endl;
    return false;
  }
  return true;
}

}  // namespace engine
