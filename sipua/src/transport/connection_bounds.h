// The bounds that keep one stream peer from holding the connection table: a share per remote address, an idle
// time and a time for one message to arrive whole (the stack's options). Lock: held for all.
#pragma once

#include <sys/socket.h>

#include "core/lock.h"
#include "transport/connection_table.h"

namespace sipua {

// Writes an accepted peer's numeric address and port into the free entry (`named`: whether it could be formatted).
// False when that address already holds its share of accepted connections: the entry is cleared again and the
// refusal traced under the label ("TCP", "TLS").
bool admit_peer(connection_table& table, stream_connection& entry, const sockaddr_storage& peer, socklen_t length,
                const char* label, bool& named) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Closes accepted connections that carried no traffic for longer than the idle time, and connections whose
// unfinished message has taken longer than the message time. True when connections remain open.
bool close_stale_connections(connection_table& table, const char* label) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
