// Events about the stack's records: calls and registrations.
//
// Lock: held. A built event is the caller's until it is queued (sipua_event_add takes it over).
#pragma once

#include "call/call.h"
#include "register/registration.h"
#include "sipua/sipua.h"

namespace sipua {

// Null when out of memory or without a call; dialog and transaction may be null.
sipua_event* sipua_event_init_for_call(int type, sipua_call* call, sipua_dialog* dialog,
                                       osip_transaction_t* transaction);
// Carries the registration's rid and the transaction's messages, never its tid. Null without a registration.
sipua_event* sipua_event_init_for_reg(int type, sipua_reg* registration, osip_transaction_t* transaction);
// Builds a call event and queues it; 0 when nothing could be built.
int report_call_event(int type, sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction);

}  // namespace sipua
