#pragma once

#include <cstdint>
#include <string>

namespace peers {

// What a test needs from its kamailio; grows as tests need accounts, TLS or presence.
struct KamailioOptions {
  // With a password, REGISTER is challenged with digest for this realm (401) and saved only when it carries
  // credentials of any user with this password; qop=auth is offered when challenge_qop is set.
  std::string digest_realm;
  std::string digest_password;
  bool challenge_qop = true;
};

// The kamailio.cfg text for a server on 127.0.0.1:port (UDP and TCP): OPTIONS to the server itself is answered 200,
// REGISTER is saved in memory (after digest authentication when the options name a password), and any other request
// goes to the registered contacts of its Request-URI (404 when there are none).
std::string kamailio_config(const KamailioOptions& options, uint16_t port);

}  // namespace peers
