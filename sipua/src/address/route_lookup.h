// What the address discovery asks of the system: routes, connected probes and the interface list.
//
// Lock: not needed. set_route_layer is for tests, while no other thread asks for addresses.
#pragma once

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace sipua {

struct route_layer {
  // The source address of the route towards an IPv4 destination; false when there is no route.
  bool (*route_source)(in_addr destination, in_addr* source);
  // The own address of a UDP socket connected towards the destination; nothing is sent.
  bool (*connected_source)(const sockaddr* destination, socklen_t length, sockaddr_storage* own);
  // The interface list, as getifaddrs gives it (0, or -1 when it cannot be read).
  int (*get_interfaces)(ifaddrs** list);
  void (*free_interfaces)(ifaddrs* list);
};

// The system's own: rtnetlink routes (each found one kept for a moment, see kept_routes.h), a real UDP socket,
// getifaddrs.
const route_layer& system_route_layer();

// The layer in use; tests put one of their own in place, null puts the system's back.
const route_layer& current_route_layer();
void set_route_layer(const route_layer* layer);

}  // namespace sipua
