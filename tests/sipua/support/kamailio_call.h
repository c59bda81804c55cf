// A call from the stack through kamailio to a registered baresip, as the application places it.
#pragma once

#include <osipparser2/osip_parser.h>

#include <cstdint>
#include <utility>

#include "peers/baresip.h"
#include "support/event_driver.h"

namespace sipua_test {

// Gives the message a small audio offer or answer (PCMU on loopback). Lock: the caller's message, not needed.
void add_sdp(osip_message_t* message);

// Adds the caller's credentials and calls baresip's account (sip:tester@ kamailio); the call must be challenged with
// 407, ring at baresip, be answered there and be acknowledged by the stack. The call's cid and did (did 0 when it
// was not answered); each failed step is a test failure. Takes the stack's lock; the caller must not hold it.
std::pair<int, int> place_answered_call(EventDriver& driver, peers::Baresip& baresip, uint16_t kamailio_port,
                                        const char* user, const char* password);

// The stack hangs up the answered call: baresip closes it and the stack's BYE gets 200. Takes the stack's lock.
void end_call_by_stack(EventDriver& driver, peers::Baresip& baresip, int cid, int did);
// baresip hangs up the answered call: its BYE reaches the stack, which reports the call closed.
void end_call_by_baresip(EventDriver& driver, peers::Baresip& baresip, int cid);

}  // namespace sipua_test
