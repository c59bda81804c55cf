// Credentials added to requests, from a fresh challenge or from the nonce cache, and the renewal of a Via branch.
// All of it runs under the stack's global lock; the request stays the caller's.
#pragma once

#include <string>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// With an answer: one header per challenge it carries, each challenge cached for the Call-ID when the request may
// be followed by others of the same Call-ID. Without: one header per cached challenge of the request's Call-ID.
// 0, -2 request without From user, -5 answer without challenge, -6 no credential for a challenge, or a builder's
// error.
int sipua_add_authentication_information(osip_message_t* request, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// The top Via gets a new "z9hG4bK" branch: 0, -5 without top Via or branch.
int sipua_update_top_via(osip_message_t* message);

// The Call-ID as printed ("number@host"), empty when there is none.
std::string call_id_text(const osip_message_t* message);

}  // namespace sipua
