// What the call API shares with the automatic actions and the transaction callbacks. All under the global lock.
#pragma once

#include "call/call.h"
#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// Queues the request on the transaction, which owns it from then on, and wakes the worker.
void queue_request(osip_transaction_t* transaction, osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// A client transaction for the request (invite client for INVITE): 0 or the transaction's error (request untouched).
int new_client_transaction(osip_transaction_t** out, osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Non-invite client transaction of the dialog, newest first in its out_trs, request queued: 0 or its error.
int sipua_create_transaction(sipua_call* call, sipua_dialog* dialog, osip_message_t* request)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Non-invite client transaction without owner, on the release list: 0 or its error.
int sipua_create_cancel_transaction(sipua_call* call, sipua_dialog* dialog, osip_message_t* cancel)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The ACK's first Contact becomes a copy of the INVITE's first one.
int _sipua_call_reuse_contact(osip_message_t* invite, osip_message_t* ack);
// Copies of the INVITE's Proxy-Authorization headers, in order, for proxies that check every request.
void copy_proxy_credentials(const osip_message_t* invite, osip_message_t* ack);
// Builds (send 0) or builds and sends (send 1) an answer to the dialog's last incoming INVITE: SIPUA_OK,
// SIPUA_WRONG_STATE, SIPUA_NOTFOUND, or a build error. A 2xx sent in a dialog is kept there for resending; one
// that cannot be kept or queued is not sent, and the dialog keeps no copy of it.
int _sipua_answer_invite_123456xx(sipua_call* call, sipua_dialog* dialog, int status, osip_message_t** answer, int send)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Resends the client transaction's request with credentials (401, 407) or to the 3xx's target.
int _sipua_call_retry_request(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Values of sipua_call::hangup.
enum call_hangup : int {
  HANGUP_NONE = 0,
  HANGUP_WAITING = 1,    // hung up before any answer: CANCEL with the first provisional one
  HANGUP_CANCELLED = 2,  // CANCEL sent: a 2xx that still comes is acknowledged and ended
};
// A provisional answer to the call's INVITE arrived: sends the CANCEL that a hang-up is waiting for.
void sipua_call_cancel_when_hung_up(sipua_call* call) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// A 2xx that the call does not take (another fork, or a call hung up before it): acknowledged and ended with BYE
// at once; the application never hears of it.
void sipua_end_answered_fork(sipua_call* call, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// The PRACK of a call dialog: 200 answered, the transaction kept in the dialog's inc_trs.
void sipua_process_prack(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
