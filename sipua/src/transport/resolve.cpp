// Name resolution through the stack's DNS cache, and whether a transaction's destination could use DNS SRV.
#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "address/address_discovery.h"
#include "core/sipua_internal.h"
#include "transport/next_hop.h"

namespace sipua {

namespace {

// Turns a host and port into socket addresses, with the stack's DNS cache in front of the system
// resolver. sipua_get_addrinfo hands back a getaddrinfo list for the caller to free, while
// sipua_numeric_address fills one address without a DNS query and fails on a name. Both read the
// cache through cached_name, which needs the global lock held. _sipua_srv_lookup judges from a
// message's next hop whether an SRV query has a point.
constexpr int kSipServicePort = -1;

// The walk goes on with the replaced name, so an entry further on may replace it again.
std::string cached_name(const char* host) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  std::string name = host;
  for (const sipua_dns_cache& cached : sipua_ctx.dns_cache) {
    // An entry lacking host or ip is passed over, and names compare without regard to case, as in
    // DNS. With a -> b stored before b -> c, the name a ends as c; in the reverse order it ends as
    // b.
    if (cached.host[0] == '\0' || cached.ip[0] == '\0' || strcasecmp(cached.host, name.c_str()) != 0) continue;
    SIPUA_TRACE(trace_info, "sipua option set: dns cache used:%s -> %s\n", name.c_str(), cached.ip);
    name = cached.ip;
  }
  return name;
}

void trace_results(const addrinfo* results) {
  SIPUA_TRACE(trace_info, "getaddrinfo returned the following addresses:\n");
  for (const addrinfo* result = results; result != nullptr; result = result->ai_next) {
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    getnameinfo(result->ai_addr, result->ai_addrlen, host, sizeof host, service, sizeof service,
                NI_NUMERICHOST | NI_NUMERICSERV);
    SIPUA_TRACE(trace_info, "%s port %s\n", host, service);
  }
}

// A colon cannot occur in a host name, so it marks an IPv6 literal without parsing; inet_pton then
// recognises a dotted quad.
bool numeric_host(const char* host) {
  in_addr address{};
  return std::strchr(host, ':') != nullptr || inet_pton(AF_INET, host, &address) == 1;
}

}  // namespace

int sipua_get_addrinfo(addrinfo** result, const char* host, int port, int protocol) {
  if (host == nullptr) return SIPUA_BADPARAMETER;
  // For port -1 the cache is bypassed and getaddrinfo looks up the port of the service "sip";
  // another port goes in as text, 5070 as "5070".
  std::string name = port == kSipServicePort ? std::string(host) : cached_name(host);
  std::string service = port == kSipServicePort ? "sip" : std::to_string(port);
  addrinfo hints{};
  // One family is asked for, without mapped addresses: with IPv6 on, a name that has IPv4
  // addresses alone is an error.
  hints.ai_family = ipv6_enable ? AF_INET6 : AF_INET;
  hints.ai_socktype = protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_protocol = protocol;
  *result = nullptr;
  int error = getaddrinfo(name.c_str(), service.c_str(), &hints, result);
  if (port == kSipServicePort)
    SIPUA_TRACE(trace_info, "SRV resolution with udp-sip-%s\n", name.c_str());
  else
    SIPUA_TRACE(trace_info, "DNS resolution with %s:%i\n", name.c_str(), port);
  // The list is null on this path, so a failed call leaves the caller nothing to free.
  if (error != 0 || *result == nullptr) {
    SIPUA_TRACE(trace_error, "getaddrinfo failure. %s:%s (%d)\n", name.c_str(), service.c_str(), error);
    if (*result != nullptr) freeaddrinfo(*result);
    *result = nullptr;
    return SIPUA_UNKNOWN_HOST;
  }
  trace_results(*result);
  return SIPUA_OK;
}

bool sipua_numeric_address(const char* host, int port, sockaddr_storage* address, socklen_t* length) {
  // The range 1 to 65535 keeps the casts to uint16_t below exact; 65536 would wrap to 0.
  if (host == nullptr || port <= 0 || port > 65535) return false;
  std::string name = cached_name(host);
  *address = sockaddr_storage{};
  if (ipv6_enable != 0) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
    if (inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) != 1) return false;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    *length = sizeof(sockaddr_in6);
    return true;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(address);
  if (inet_pton(AF_INET, name.c_str(), &v4->sin_addr) != 1) return false;
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(port));
  *length = sizeof(sockaddr_in);
  return true;
}

int sipua_get_srv_record(osip_srv_record_t* /*record*/, const char* /*host*/, const char* /*protocol*/) {
  return SIPUA_UNDEFINED_ERROR;
}

int _sipua_srv_lookup(osip_transaction_t* /*transaction*/, osip_message_t* message, osip_srv_record_t* record) {
  osip_via_t* via = nullptr;
  osip_message_get_via(message, 0, &via);
  if (via == nullptr || via->protocol == nullptr) return SIPUA_BADPARAMETER;
  next_hop hop = sip_next_hop(message);
  // A literal address has no SRV records, so it ends the matter before the port is looked at. A
  // port named in the message ends it too, with SIPUA_OK and the record left untouched.
  if (hop.host != nullptr && numeric_host(hop.host)) return SIPUA_UNKNOWN_HOST;
  if (hop.port_given) return SIPUA_OK;
  return sipua_get_srv_record(record, hop.host, via->protocol);
}

}  // namespace sipua
