// Resolving the STUN server text.
#include "stun_host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "stun_check.h"

namespace engine {

namespace {

constexpr size_t kMaxHostText = 511;
constexpr uint32_t kLoopbackAddress = 0x7F000001;

// The port after the colon: the default when anything but digits follows them.
long port_of(const char* text, uint16_t default_port) {
  char* end = nullptr;
  long port = std::strtol(text, &end, 10);
  // "5000x" and "abc" both stop before the end and give the default. Empty text after the colon
  // stops at the end with 0, which the caller's range check rejects. The result stays a long so
  // that 70000 reaches that check untruncated.
  return *end != '\0' ? default_port : port;
}

bool resolve_ipv4(const std::string& host, uint32_t& ip) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (error != 0 || found == nullptr) {
    std::cerr << "error was " << error << std::endl;
    return false;
  }
  // The AF_INET hint is what makes this cast valid. Only the first result is used, and it has to
  // be read before the list is freed.
  ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

}  // namespace

bool stunParseHostName(const char* name, uint32_t& ip, uint16_t& portVal, uint16_t defaultPort) {
  std::string host(name, strnlen(name, kMaxHostText));
  long port = defaultPort;
  if (size_t colon = host.find(':'); colon != std::string::npos) {
    port = port_of(host.c_str() + colon + 1, defaultPort);
    host.resize(colon);
  }
  // Checking the port before resolving spares a lookup and leaves `ip` and `portVal` untouched on
  // a bad port.
  if (port < kStunLowestServerPort || port > kStunHighestServerPort) return false;
  if (!resolve_ipv4(host, ip)) {
    ip = kLoopbackAddress;
    return false;
  }
  portVal = static_cast<uint16_t>(port);
  return true;
}

bool stunParseServerName(const char* name, StunAddress4& stunServerAddr) {
  stun_check(name != nullptr, "name");
  bool resolved = stunParseHostName(name, stunServerAddr.addr, stunServerAddr.port, kStunDefaultPort);
  // 0xFFFF lies just above the highest accepted port, 65534, so it cannot be mistaken for a parsed
  // one.
  if (!resolved) stunServerAddr.port = 0xFFFF;
  return resolved;
}

}  // namespace engine
