// Local address discovery, the SRV stand-in and the growing formatter, beside sipua.h's sipua_guess_ip_for_via.
//
// Lock: held for the IPv4 and IPv6 steps and get_route (they read the NAT tables and the gateway options) and
// sock_ntop_host (its shared buffer); the interface list, UserNameMatches, the SRV stand-in and strdup_printf need
// none.
#pragma once

#include <sys/socket.h>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// Any fixed host name that is not numeric: resolving it fails, so the route lookup uses the default route.
constexpr const char* kDefaultRouteHost = "default-route.invalid";

// Probe port of the connected UDP sockets; nothing is ever sent to it.
constexpr int kGatewayProbePort = 11111;

// The IPv4 steps: the given listening address, else the route's interface address (either replaced by the STUN
// mapping for the user), else the probe; "127.0.0.1" and SIPUA_NO_NETWORK when none gives one.
int _sipua_default_gateway_ipv4(const char* user, char* buffer, int size, const char* destination)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The given IPv6 listening address, else the IPv6 probe; "::1" and SIPUA_NO_NETWORK when it fails.
int _sipua_default_gateway_ipv6(char* buffer, int size) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The first running, non-loopback interface of the family: SIPUA_OK, SIPUA_UNDEFINED_ERROR none, SIPUA_NO_NETWORK
// list unreadable.
int _sipua_default_gateway_with_getifaddrs(int family, char* buffer, int size);
// 1 when a STUN mapping stored for mapping_user belongs to the account user, else 0.
int UserNameMatches(const char* mapping_user, const char* account_user);
// 1 with the interface address of the route towards the destination in the buffer; 0 when none.
// A destination that is not a numeric IPv4 address asks for the default route.
int get_route(char* buffer, int size, const char* destination) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Numeric text of an IPv4 socket address in a buffer shared by all callers, valid until the next call;
// any other family gives the local IPv4 address. Sock_ntop_host also reports a failure on stdout.
char* sock_ntop_host(const sockaddr* address, socklen_t length);
char* Sock_ntop_host(const sockaddr* address, socklen_t length);

// The SRV lookup; this system has none, so always SIPUA_UNDEFINED_ERROR.
int sipua_get_srv_record(osip_srv_record_t* record, const char* host, const char* protocol);

// A new text (free with osip_free), or null when out of memory.
char* strdup_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sipua
