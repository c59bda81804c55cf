// What the NAT discovery asks of the host: its IPv4 interfaces and whether an address is one of its own.
#pragma once

#include <cstdint>

namespace engine {

struct stun_local_layer {
  // Up to `capacity` interface addresses (host byte order); result: the count.
  int (*find_interfaces)(uint32_t* addresses, int capacity);
  // Whether the address (host byte order) belongs to this host, so that no NAT stands between it and the server.
  bool (*is_local_address)(uint32_t address);
};

// The host's own: getifaddrs, and a socket bound to the address.
const stun_local_layer& system_stun_local_layer();

// The layer in use; tests put one of their own in place (loopback addresses stand in for public ones), null puts
// the host's back. Set it only while no discovery runs.
const stun_local_layer& current_stun_local_layer();
void set_stun_local_layer(const stun_local_layer* layer);

// The host's IPv4 interface addresses in host byte order, every 127.x.x.x address skipped; result: the count.
int stunFindLocalInterfaces(uint32_t* addresses, int capacity);

}  // namespace engine
