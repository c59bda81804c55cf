// What all transports share: the table list, the read-set test and the Via protocol functions.
#include "transport/transport.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>

#include "address/listening_address.h"
#include "core/sipua_internal.h"

namespace sipua {

// Holds the fixed list of transports and the helpers that belong to no single one. They test a
// socket against poll's results, turn the configured interface text into an address to listen on,
// and read or replace the protocol of a message's Via. The Via functions go through first_via, so
// they look at the topmost entry only.
tl_transport* const all_transports[4] = {&tl_udp, &tl_tcp, &tl_dtls, &tl_tls};

bool poll_set_ready(const poll_set& set, int socket) {
  return std::any_of(set.begin(), set.end(), [socket](const pollfd& entry) {
    // Errors and hang-ups count as ready too, so that the transport's next read collects them.
    return entry.fd == socket && (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  });
}

bool given_listening_address(int family, sockaddr_storage& address, socklen_t& length) {
  const tl_transport* transport = sipua_ctx.fixed.transport;
  if (transport == nullptr || transport->family != family) return false;
  address = {};
  if (family == AF_INET6) {
    auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address);
    ipv6->sin6_family = AF_INET6;
    length = sizeof *ipv6;
    return inet_pton(AF_INET6, transport->interface, &ipv6->sin6_addr) == 1 &&
           !IN6_IS_ADDR_UNSPECIFIED(&ipv6->sin6_addr);
  }
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address);
  ipv4->sin_family = AF_INET;
  length = sizeof *ipv4;
  // 127.0.0.1 counts as none, as it does for the route lookup, so that the address discovery has the last word.
  return inet_pton(AF_INET, transport->interface, &ipv4->sin_addr) == 1 && ipv4->sin_addr.s_addr != INADDR_ANY &&
         ipv4->sin_addr.s_addr != htonl(INADDR_LOOPBACK);
}

namespace {

osip_via_t* first_via(const osip_message_t* message) {
  return static_cast<osip_via_t*>(osip_list_get(&message->vias, 0));
}

}  // namespace

const char* _sipua_transport_protocol(const osip_message_t* message) {
  osip_via_t* via = first_via(message);
  return via != nullptr ? via->protocol : nullptr;
}

// Only plain UDP and TCP are recognised, in either case; a Via that says TLS gives -1.
int _sipua_find_protocol(const osip_message_t* message) {
  const char* protocol = _sipua_transport_protocol(message);
  if (protocol == nullptr) return -1;
  if (strcasecmp(protocol, "UDP") == 0) return IPPROTO_UDP;
  if (strcasecmp(protocol, "TCP") == 0) return IPPROTO_TCP;
  return -1;
}

int sipua_transport_set(osip_message_t* message, const char* name) {
  osip_via_t* via = first_via(message);
  if (via == nullptr || via->protocol == nullptr) return SIPUA_UNDEFINED_ERROR;
  // Names that differ only in case count as equal and the Via keeps its spelling.
  if (strcasecmp(via->protocol, name) == 0) return SIPUA_OK;
  osip_free(via->protocol);
  via->protocol = osip_strdup(name);
  return SIPUA_OK;
}

}  // namespace sipua
