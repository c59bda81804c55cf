// The address the stack was told to listen on. Declared here, where the address discovery asks for it, and defined
// by the transports, which hold the listening settings.
#pragma once

#include <sys/socket.h>

#include "core/sipua_internal.h"

namespace sipua {

// The address given to sipua_listen_addr, when it is one of the family and neither the any-address nor 127.0.0.1:
// true with it in `address` (port 0) and its length.
bool given_listening_address(int family, sockaddr_storage& address, socklen_t& length)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
