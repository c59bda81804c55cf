// Small address helpers used when Contact and Via headers are built.
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include "address/address_discovery.h"
#include "common/unique_fd.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Tells private IPv4 addresses from public ones by their text, guesses the local address through
// the discovery code, and searches for a port that can be bound. The port search binds short-lived
// sockets and closes them again, so the number returned is not reserved and the caller still has
// to bind it.
constexpr const char* kPrivatePrefixes[] = {"192.168", "10.",     "172.16.", "172.17.", "172.18.", "172.19.", "172.20.",
                                            "172.21.", "172.22.", "172.23.", "172.24.", "172.25.", "172.26.", "172.27.",
                                            "172.28.", "172.29.", "172.30.", "172.31.", "169.254"};

bool bind_free(int port, int protocol) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  addrinfo* addresses = nullptr;
  if (sipua_get_addrinfo(&addresses, "0.0.0.0", port, protocol) != 0) return false;
  bool bound = false;
  for (addrinfo* address = addresses; address != nullptr && !bound; address = address->ai_next) {
    // Protocol 0 in a resolver entry means unspecified, so such an entry is tried too.
    if (address->ai_protocol != 0 && address->ai_protocol != protocol) {
      SIPUA_TRACE(trace_info, "sipua: Skipping protocol %d\n", address->ai_protocol);
      continue;
    }
    tvx::UniqueFd owned(socket(address->ai_family, address->ai_socktype, address->ai_protocol));
    if (!owned.valid()) {
      SIPUA_TRACE(trace_error, "sipua: Cannot create socket!\n");
      continue;
    }
    int sock = owned.get();
    if (address->ai_family == AF_INET6 && setsockopt_ipv6only(sock) != 0)
      SIPUA_TRACE(trace_error, "sipua: Cannot set socket option!\n");
    else if (bind(sock, address->ai_addr, address->ai_addrlen) != 0)
      SIPUA_TRACE(trace_error, "sipua: Cannot bind socket node: 0.0.0.0 family:%d\n", address->ai_family);
    else
      bound = true;
  }
  freeaddrinfo(addresses);
  return bound;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back; it is
// returned in host byte order.
int any_free_port(int protocol) {
  tvx::UniqueFd owned(socket(AF_INET, protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM, protocol));
  if (!owned.valid()) return SIPUA_UNDEFINED_ERROR;
  int sock = owned.get();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  int port = SIPUA_UNDEFINED_ERROR;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  return port;
}

}  // namespace

int sipua_is_public_address(const char* address) {
  for (const char* prefix : kPrivatePrefixes)
    if (std::strncmp(address, prefix, std::strlen(prefix)) == 0) return 0;
  return 1;
}

int sipua_guess_localip(int family, char* buffer, int size) {
  global_lock.assert_held();
  int result = sipua_guess_ip_for_via("", family, buffer, size, "");
  // The buffer is read only after a success. The second guess names a host that does not parse as
  // IPv4, which makes get_route take the default route.
  if (result != 0 || std::strcmp(buffer, "0.0.0.0") == 0)
    result = sipua_guess_ip_for_via("", family, buffer, size, kDefaultRouteHost);
  return result;
}

// With this option on, an IPv6 socket leaves the IPv4 port of the same number alone.
int setsockopt_ipv6only(int socket) {
  int on = 1;
  return setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
}

int sipua_find_free_port(int base_port, int protocol) {
  global_lock.assert_held();
  // Both ports of a pair must be free. From 5060 the search tries 5060 and 5061, then 5062 and
  // 5063, up to 5074 and 5075; after that any single free port will do, with no check of its
  // neighbour.
  for (int pair = 0; pair < 8; ++pair) {
    int port = base_port + 2 * pair;
    if (bind_free(port, protocol) && bind_free(port + 1, protocol)) return port;
  }
  return any_free_port(protocol);
}

}  // namespace sipua
