// Screening of received messages for the values the stack relies on, which libosip2's parser lets through.
#pragma once

#include <string_view>

#include "core/osip.h"

namespace sipua {

// True when the message (parsed from `raw`) may go on to the transactions, dialogs and application. A malformed request
// that can be answered (Via, From, To, Call-ID and CSeq present) is answered 400 on the socket it came on; a malformed
// answer is only dropped. An IPv6 host with the third colon RFC 5118 4.10 accepts ("2001:db8:::192.0.2.1") passes, and
// in a Contact of a passed message is rewritten to the two-colon address. Takes the global lock for the 400; the
// caller must not hold it.
bool sipua_screen_received_message(osip_message_t* message, std::string_view raw, int socket);

// Records in a request's top Via where the datagram came from (RFC 3261 18.2.1, RFC 3581 4): "received" is the
// source host whenever the sent-by differs from it or the Via already carries a "received" of its own, so that a
// value the sender wrote cannot steer our answer to a third host; a bare "rport" gets the source port, and so does a
// Via without "rport" whose port is no number (an unbracketed IPv6 sent-by), so that its 400 reaches the sender.
// Answers are left as they are.
void record_request_source(osip_message_t* message, const char* host, int port);

}  // namespace sipua
