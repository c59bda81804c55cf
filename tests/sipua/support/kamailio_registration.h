// Bindings at a kamailio registrar for the tests that reach the stack or baresip through it.
#pragma once

#include <chrono>
#include <string>

#include "peers/kamailio.h"

namespace sipua_test {

// Whether kamailio lists a binding for the user (`kamcmd ul.dump`) within the time.
bool kamailio_lists_binding(const peers::Kamailio& kamailio, const std::string& user,
                            std::chrono::milliseconds within = std::chrono::seconds(5));

// Registers sip:<user>@127.0.0.1 (no password) for the stack's own contact and waits until kamailio lists it: the
// rid, or 0 when the REGISTER could not be sent or the binding did not show. The registration's events stay queued
// for the caller. Takes the stack's lock; the caller must not hold it.
int register_with_kamailio(const peers::Kamailio& kamailio, const std::string& user);

}  // namespace sipua_test
