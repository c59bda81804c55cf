// The application's rule for OPTIONS outside dialogs, which the worker answers by without an event.
//
// Lock: held; the worker thread, inside the incoming-message handler's lock.
#pragma once

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// The status the rule answers with; 0 without a rule or when it leaves the request to the application.
int options_rule_status() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// An OPTIONS that answer_options_without_transaction offers to the rule: a rule that left it to the application is
// not asked again for its transaction.
bool answerable_without_transaction(osip_message_t* request);

// An OPTIONS outside every dialog answered by the rule without a transaction: only its key and the answer's text
// are kept, for Timer J, to answer its retransmissions. True when answered, or dropped without memory for the answer:
// the event was freed. False leaves the event to the dispatcher (no rule, or one that leaves the request to the
// application, no RFC 3261 branch, a transport other than UDP, TCP and TLS).
bool answer_options_without_transaction(osip_event_t* event, int socket) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
