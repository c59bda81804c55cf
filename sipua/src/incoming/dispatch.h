// What happens to received messages that no transaction takes: the request dispatcher and its handlers.
//
// Lock: held; the worker thread, inside the incoming-message handler's lock. Every function that receives an
// osip event takes it over: it is queued on the request's transaction (which then owns it) or freed.
#pragma once

#include "call/call.h"
#include "core/lock.h"
#include "core/osip.h"
#include "sipua/sipua.h"
#include "transaction/release_list.h"

namespace sipua {

// Both take the event over.
void sipua_process_newrequest(osip_event_t* event, int socket) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void sipua_process_response_out_of_transaction(osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Answers the request of the event on its transaction by itself (dialog may be null; reason null keeps the
// built phrase); a 500 carries Retry-After: 10. Answers 101 to 298 to an INVITE are left to the application.
// The request raises no event: the stack has dealt with it.
void sipua_send_default_answer(sipua_dialog* dialog, osip_transaction_t* transaction, osip_event_t* event, int status,
                               const char* reason) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// True once sipua_send_default_answer answered the transaction's request, so the callbacks report nothing of it.
bool answered_by_stack(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// A NOTIFY of no subscription: 200 when it announces waiting messages or asks "check-sync", else 481; the application
// hears it as a request outside dialogs.
void answer_unsolicited_notify(osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// CANCEL: SIPUA_OK when it cancels the INVITE transaction, SIPUA_UNDEFINED_ERROR not, SIPUA_SYNTAXERROR CANCEL
// without Via.
int cancel_match_invite(osip_transaction_t* invite, osip_message_t* cancel);
void sipua_process_cancel(osip_transaction_t* transaction, osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// INVITE outside dialogs: a new call.
void sipua_process_new_invite(osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// A request matched to a call dialog (ACK included: then the transaction is null and the event is freed).
void sipua_process_in_call_dialog(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction,
                                  osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void sipua_process_reinvite(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void sipua_process_bye(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void sipua_process_ack(sipua_call* call, sipua_dialog* dialog, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void sipua_process_message_within_dialog(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Shared by the handlers.
// Ties the transaction to the call and dialog (dialog may be null), replacing any owner record.
void set_call_owner(osip_transaction_t* transaction, sipua_call* call, sipua_dialog* dialog)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The default answer with the dialog's tags and Content-Length 0, queued: SIPUA_OK, or the build error.
int answer_with_dialog_tags(sipua_dialog* dialog, osip_transaction_t* transaction, osip_message_t* request, int status)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Frees a received event and its message. Lock: not needed.
void free_event(osip_event_t* event);

}  // namespace sipua
