// STUN (RFC 3489) NAT discovery: the public address of each local interface, learned before an account
// registers and kept in the stack's NAT address table (sipua/sipua_nat.h), which the stack reads for Via and
// Contact headers.
#pragma once

#include <cstdint>

namespace engine {

// An IPv4 address and port, both in host byte order.
struct StunAddress4 {
  uint16_t port;
  uint32_t addr;
};

// Results of the NAT test series.
enum StunNatType : int {
  StunTypeUnknown = 0,             // behind a NAT that filters test II, test I to the changed address got no answer
  StunTypeFailure = 1,             // a test socket did not open or the wait failed
  StunTypeOpen = 2,                // no NAT, nothing filtered
  StunTypeBlocked = 3,             // the server never answered
  StunTypeIndependentFilter = 4,   // full cone
  StunTypeDependentFilter = 5,     // restricted: answers from another address are filtered
  StunTypePortDependedFilter = 6,  // port restricted: answers from another port are filtered too
  StunTypeDependentMapping = 7,    // symmetric: another destination gets another mapping
  StunTypeFirewall = 8,            // no NAT, but answers from another address are filtered
};

// Runs the test series from every local IPv4 interface (loopback excluded) towards the server text ("host",
// "host:port"; port 3478 by default, 1024 to 65534 accepted) and records, per interface, the public address
// found for the user; an interface whose server never answers records its own address. Result: the number of
// interfaces found, 0 when none or when the server text does not resolve. Blocks for one to two seconds per
// interface. The caller must not hold the stack's lock: the table writes take it.
int STUN_Map_Addresses(const char* user, const char* server);

// The test series towards `dest` (non-zero address and port) from sockets on `port` and `port + 1` (0 = a
// random port) bound to `source`'s address (any address when null). `preserve_port` and `hairpin` (optional) tell
// whether the public port equals the local one and whether a request to the public address came back. On return
// `source` holds the public address the first test found, or is unchanged when it got no answer. Only answers
// that carry the whole transaction id of a request, come from where that request's answer must come from and
// parse are taken. Blocks for about a second, two behind a NAT that filters test II. No lock is needed.
StunNatType stunNatType(const StunAddress4& dest, bool verbose, bool* preserve_port, bool* hairpin, int port,
                        StunAddress4* source);

}  // namespace engine
