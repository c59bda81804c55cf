// The STUN server text: "host" or "host:port", resolved by the system resolver.
#pragma once

#include <cstdint>

#include "engine/stun/stun.h"

namespace engine {

constexpr uint16_t kStunDefaultPort = 3478;
constexpr int kStunLowestServerPort = 1024;
constexpr int kStunHighestServerPort = 65534;

// Resolves `name` into the first IPv4 address (host byte order) and its port: `defaultPort` when the text has
// none or has characters after the port's digits. A port outside 1024..65534 fails unresolved; a name that does
// not resolve fails with the address 127.0.0.1.
bool stunParseHostName(const char* name, uint32_t& ip, uint16_t& portVal, uint16_t defaultPort);
// The same with port 3478 by default; on failure the port is 0xFFFF. `name` must not be null.
bool stunParseServerName(const char* name, StunAddress4& stunServerAddr);

}  // namespace engine
