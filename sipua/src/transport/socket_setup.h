// Socket steps every transport shares: binding the listening socket and naming a peer's address.
#pragma once

#include <sys/socket.h>

#include <cstddef>

#include "transport/transport.h"

namespace sipua {

// Resolves the table's interface and port, binds the first address that takes a socket (and listens on it for
// TCP-based tables) and writes the bound address into `bound`. Traces every failing step; -1 when none bound.
// On success a table port of 0 becomes the bound port. The caller owns the returned socket.
int open_listening_socket(tl_transport& table, sockaddr_storage& bound);

// The numeric host and port of an address; false (host "" and port 0) when it cannot be formatted.
bool numeric_address(const sockaddr_storage& address, socklen_t length, char* host, size_t host_size, int* port);

// The sender of a datagram, traced as "Message received from: ..."; "127.0.0.1" when it cannot be formatted.
void datagram_sender(const sockaddr_storage& sender, socklen_t length, char* host, size_t host_size, int* port);

}  // namespace sipua
