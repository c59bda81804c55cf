#pragma once

#include <cstdint>
#include <string>

namespace peers {

// What a test needs from its kamailio; grows as tests need accounts, TLS or presence.
struct KamailioOptions {};

// The kamailio.cfg text for a server on 127.0.0.1:port (UDP and TCP): OPTIONS to the server itself is answered 200,
// REGISTER is saved in memory without authentication, and any other request goes to the registered contacts of its
// Request-URI (404 when there are none).
std::string kamailio_config(const KamailioOptions& options, uint16_t port);

}  // namespace peers
