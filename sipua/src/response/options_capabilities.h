// What an answer to OPTIONS says the program takes (RFC 3261 11.2): its methods, bodies and extensions.
//
// Lock: held, as for every answer builder.
#pragma once

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// The methods answered by the stack or by the engine above it; PRACK, PUBLISH and REGISTER get 405.
inline constexpr char kAllowedMethods[] =
    "INVITE, ACK, CANCEL, BYE, OPTIONS, MESSAGE, SUBSCRIBE, NOTIFY, REFER, INFO, UPDATE";
// Session descriptions, the message bodies the program shows, presence, message-waiting and transfer progress.
inline constexpr char kAcceptedBodies[] =
    "application/sdp, text/plain, text/html, application/im-iscomposing+xml, application/pidf+xml, "
    "application/simple-message-summary, message/sipfrag";
// No option tag: no reliable provisional answers, session timers or Replaces on incoming INVITEs. An empty
// Supported says so (RFC 3261 20.37).
inline constexpr char kSupportedExtensions[] = "";

// Adds Allow, Accept and Supported to a final answer to OPTIONS: SIPUA_OK or SIPUA_NOMEM.
int add_options_capabilities(osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
