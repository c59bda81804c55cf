// A contact of a peer that cannot register by itself (a SIPp server scenario) bound at a test's kamailio.
#pragma once

#include <cstdint>
#include <string>

#include "peers/kamailio.h"

namespace phone_test {

// Registers sip:<user>@127.0.0.1:<contact_port> at kamailio for 300 s from a socket of its own; true once kamailio
// answered 200 within a few seconds. Any thread.
bool bind_at_kamailio(const peers::Kamailio& kamailio, const std::string& user, uint16_t contact_port);

}  // namespace phone_test
