// Where keep-alive datagrams go. The registrations know their registrars and the transports only send, so the
// stack's top hands the transports the registrations' side instead of the transports reaching up for it.
#pragma once

#include <sys/socket.h>

#include <functional>

#include "core/osip.h"

namespace sipua {

struct keep_alive_targets {
  // Keeps, on the registration a REGISTER's transaction belongs to, where the request went. Lock: held.
  void (*remember)(osip_transaction_t* transaction, const sockaddr* destination, socklen_t length);
  // Calls `send` with every registrar address kept. Lock: held.
  void (*for_each)(const std::function<void(const sockaddr* address, socklen_t length)>& send);
};

// Set by sipua_init before the worker starts, and only read after that; until it is set nothing is kept or sent.
// Lock: not needed.
void set_keep_alive_targets(const keep_alive_targets& targets);

}  // namespace sipua
