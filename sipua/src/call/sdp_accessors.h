// Parsed SDP of one transaction; the lookups by id and by message are public (sipua.h).
//
// Lock: the caller holds the stack's global lock. Every parsed SDP is the caller's to free.
#pragma once

#include "core/osip.h"
#include "sipua/sipua.h"

namespace sipua {

// A server transaction's peer SDP is in its request, a client transaction's in its answer.
sdp_message_t* _sipua_get_remote_sdp(osip_transaction_t* transaction);
sdp_message_t* _sipua_get_local_sdp(osip_transaction_t* transaction);

}  // namespace sipua
