// Screening of received messages for the values the stack relies on, which libosip2's parser lets through.
#pragma once

#include "core/osip.h"

namespace sipua {

// True when the message may go on to the transactions, dialogs and application. A malformed request that can be
// answered (Via, From, To, Call-ID and CSeq present) is answered 400 on the socket it came on; a malformed answer
// is only dropped. Takes the global lock for the 400; the caller must not hold it.
bool sipua_screen_received_message(osip_message_t* message, int socket);

}  // namespace sipua
