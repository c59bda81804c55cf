// The address to advertise for an account user towards a destination: route, STUN mapping, probe, interfaces.
#include "address/address_discovery.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "address/listening_address.h"
#include "address/nat_tables.h"
#include "address/route_lookup.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Finds the local address to advertise by asking one source after another until one answers.
// sipua_guess_ip_for_via picks the IPv4 or IPv6 steps and turns to the interface list only when
// they return a negative code. The steps write into the caller's buffer even when they fail, so
// the return code, not the text, tells whether an address was found. Only addresses from the
// listening setting or the route are exchanged for a STUN mapping; those from the probe or the
// interface list stay as they are.
constexpr const char* kIpv4Loopback = "127.0.0.1";
constexpr const char* kIpv6Loopback = "::1";
constexpr const char* kNoAddress = "0.0.0.0";

char str[128];

void write_dotted_quad(uint32_t host_order, char* buffer, int size) {
  char text[INET_ADDRSTRLEN];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", host_order >> 24, (host_order >> 16) & 0xff, (host_order >> 8) & 0xff,
                host_order & 0xff);
  // Clears the whole buffer, which may hold a longer address that the new text would not cover.
  std::memset(buffer, 0, size);
  copy_text(buffer, size, text);
}

// Every record of the interface is walked, so a later record with a match has the last word.
void apply_stun_mapping(const char* user, char* buffer, int size) {
  in_addr interface {};
  // The buffer is both input and output. Its address is parsed once, before anything is written,
  // so later records are still compared with the interface address and not with a mapping already
  // put in its place.
  if (inet_pton(AF_INET, buffer, &interface) != 1) return;
  for (const nat_address_record& record : Qelm_Mapped_Addr) {
    // Both sides are in network byte order here, whereas mapped_ip below is in host order.
    if (record.local_ip != interface.s_addr) continue;
    for (const nat_mapping* node = record.mappings; node != nullptr; node = node->next) {
      // A node with address 0 has no mapping to offer, so the search goes on to the next node of
      // the same record.
      if (node->mapped_ip == 0 || !UserNameMatches(node->user, user)) continue;
      write_dotted_quad(node->mapped_ip, buffer, size);
      break;
    }
  }
}

// The own address of a UDP socket connected towards the gateway-probe address.
bool probe_own_address(int family, sockaddr_storage* own) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sockaddr_storage destination{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&destination);
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = htons(kGatewayProbePort);
    if (inet_pton(AF_INET6, sipua_ctx.ipv6_for_gateway, &ipv6->sin6_addr) != 1) return false;
    length = sizeof *ipv6;
  } else {
    auto* ipv4 = reinterpret_cast<sockaddr_in*>(&destination);
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = htons(kGatewayProbePort);
    if (inet_pton(AF_INET, sipua_ctx.ipv4_for_gateway, &ipv4->sin_addr) != 1) return false;
    length = sizeof *ipv4;
  }
  // Connecting a UDP socket sends no packet; it only makes the kernel choose a route and with it a
  // source address.
  return current_route_layer().connected_source(reinterpret_cast<sockaddr*>(&destination), length, own);
}

bool usable_interface(const ifaddrs* entry, int family) {
  // getifaddrs may list an interface without an address, so the null test has to come before the
  // family is read.
  return entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == family && (entry->ifa_flags & IFF_RUNNING) != 0 &&
         (entry->ifa_flags & IFF_LOOPBACK) == 0;
}

// The address the stack listens on when it was given one: nothing answers on any other, so it is the interface
// to advertise.
bool listening_address(int family, char* buffer, int size) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sockaddr_storage address{};
  socklen_t length = 0;
  char text[NI_MAXHOST];
  // NI_NUMERICHOST gives the numeric text for either family without a name lookup. The buffer
  // stays untouched unless both calls succeed.
  if (!given_listening_address(family, address, length) ||
      getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
          0)
    return false;
  copy_text(buffer, size, text);
  return true;
}

}  // namespace

int UserNameMatches(const char* mapping_user, const char* account_user) {
  // A mapping without a user matches nobody, not even an empty account user, which otherwise
  // accepts any mapping.
  if (mapping_user == nullptr) return 0;
  if (account_user == nullptr || account_user[0] == '\0') return 1;
  // Exact: a mapping found for "bob" must not hand bob's public address to "alice.bob".
  return strcasecmp(mapping_user, account_user) == 0 ? 1 : 0;
}

int get_route(char* buffer, int size, const char* destination) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // An empty destination ends the lookup here, unlike a host name, which goes on to the default
  // route.
  if (destination == nullptr || destination[0] == '\0') return 0;
  in_addr target{};
  // Linux answers for 0.0.0.0 with the loopback route, so the default route is the one towards the probe address.
  if (inet_pton(AF_INET, destination, &target) != 1 || target.s_addr == INADDR_ANY) {
    if (inet_pton(AF_INET, sipua_ctx.ipv4_for_gateway, &target) != 1) return 0;
  }
  in_addr source{};
  if (!current_route_layer().route_source(target, &source)) return 0;
  char text[INET_ADDRSTRLEN];
  // A loopback source is of no use to a peer, so it counts as no route and the caller moves on to
  // its next source.
  if (inet_ntop(AF_INET, &source, text, sizeof text) == nullptr || std::strcmp(text, kIpv4Loopback) == 0) return 0;
  copy_text(buffer, size, text);
  return 1;
}

int _sipua_default_gateway_ipv4(const char* user, char* buffer, int size, const char* destination) {
  // The route is looked up only when no listening address was given.
  if (listening_address(AF_INET, buffer, size) || get_route(buffer, size, destination) == 1) {
    apply_stun_mapping(user, buffer, size);
    // The any-address can still be in the buffer after the mapping step; it cannot be advertised,
    // so the probe gets its turn.
    if (std::strcmp(buffer, kNoAddress) != 0) return SIPUA_OK;
  }
  sockaddr_storage own{};
  const auto* own_ipv4 = reinterpret_cast<const sockaddr_in*>(&own);
  char text[INET_ADDRSTRLEN];
  if (probe_own_address(AF_INET, &own) && own_ipv4->sin_addr.s_addr != 0 &&
      inet_ntop(AF_INET, &own_ipv4->sin_addr, text, sizeof text) != nullptr) {
    copy_text(buffer, size, text);
    return SIPUA_OK;
  }
  // The loopback text gives the buffer a valid address, while the error code still sends
  // sipua_guess_ip_for_via on to the interface list.
  copy_text(buffer, size, kIpv4Loopback);
  return SIPUA_NO_NETWORK;
}

int _sipua_default_gateway_ipv6(char* buffer, int size) {
  if (listening_address(AF_INET6, buffer, size)) return SIPUA_OK;
  // Written before the probe, so each failure below leaves readable text behind.
  copy_text(buffer, size, kIpv6Loopback);
  sockaddr_storage own{};
  char text[INET6_ADDRSTRLEN];
  if (!probe_own_address(AF_INET6, &own) ||
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&own)->sin6_addr, text, sizeof text) == nullptr)
    return SIPUA_NO_NETWORK;
  copy_text(buffer, size, text);
  return SIPUA_OK;
}

int _sipua_default_gateway_with_getifaddrs(int family, char* buffer, int size) {
  const route_layer& layer = current_route_layer();
  ifaddrs* interfaces = nullptr;
  if (layer.get_interfaces(&interfaces) != 0) return SIPUA_NO_NETWORK;
  int result = SIPUA_UNDEFINED_ERROR;
  for (const ifaddrs* entry = interfaces; entry != nullptr && result != SIPUA_OK; entry = entry->ifa_next) {
    if (!usable_interface(entry, family)) continue;
    // getnameinfo expects the length that belongs to the family; the filter above ensures that the
    // entry has it.
    socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char text[NI_MAXHOST];
    if (getnameinfo(entry->ifa_addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    // Copied before the scope test, so when only scoped addresses exist the buffer ends up with
    // the last of them, together with the error code.
    copy_text(buffer, size, text);
    // A scoped (link-local) address is no use in a header.
    if (std::strchr(text, '%') != nullptr) continue;
    SIPUA_TRACE(trace_info, "_sipua_default_gateway_with_getifaddrs(): found %s\n", buffer);
    result = SIPUA_OK;
  }
  // The list goes back to the layer that made it; the loop has no early return that would skip
  // this.
  layer.free_interfaces(interfaces);
  return result;
}

int sipua_guess_ip_for_via(const char* user, int family, char* buffer, int size, const char* destination) {
  global_lock.assert_held();
  // Checked up front because the steps below write to the buffer without testing it.
  if (buffer == nullptr || size <= 0) return SIPUA_BADPARAMETER;
  int result = family == AF_INET6 ? _sipua_default_gateway_ipv6(buffer, size)
                                  : _sipua_default_gateway_ipv4(user, buffer, size, destination);
  if (result < 0) result = _sipua_default_gateway_with_getifaddrs(family, buffer, size);
  return result;
}

char* sock_ntop_host(const sockaddr* address, socklen_t /*length*/) {
  if (address->sa_family != AF_INET) {
    // The result can be ignored: the IPv4 steps leave at least the loopback text in the buffer.
    sipua_guess_localip(AF_INET, str, sizeof str);
    return str;
  }
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
  return inet_ntop(AF_INET, &ipv4->sin_addr, str, sizeof str) != nullptr ? str : nullptr;
}

char* Sock_ntop_host(const sockaddr* address, socklen_t length) {
  char* text = sock_ntop_host(address, length);
  if (text == nullptr) std::puts("sock_ntop_host error");
  return text;
}

}  // namespace sipua
