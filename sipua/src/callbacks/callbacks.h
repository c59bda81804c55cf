// The transaction callbacks and what they share: answer classes, events by class, dialogs made from answers.
//
// Lock: held. The machines run the callbacks inside the worker's locked step, and the send callback also runs
// under an API caller's lock. The message a callback receives stays the transaction's.
#pragma once

#include "call/call.h"
#include "core/jinfo.h"
#include "core/lock.h"
#include "core/osip.h"
#include "core/trace.h"
#include "register/registration.h"

namespace sipua {

// Values of a dialog record's `state`: how far its INVITE or SUBSCRIBE got.
enum dialog_progress : int {
  PROGRESS_PROVISIONAL = 2,
  PROGRESS_SESSION_PROGRESS = 3,  // 183
  PROGRESS_RINGING = 4,           // 180
  PROGRESS_ANSWERED = 5,
  PROGRESS_REDIRECTED = 6,
  PROGRESS_CHALLENGED = 7,  // 401 or 407 received
  PROGRESS_REQUEST_FAILURE = 8,
  PROGRESS_SERVER_FAILURE = 9,
  PROGRESS_GLOBAL_FAILURE = 10,
  PROGRESS_CLOSED = 11,  // early dialog dropped, or a BYE answered
};

// Send callback of the four machines; a null host lets the message name its destination.
int cb_snd_message(osip_transaction_t* transaction, osip_message_t* message, char* host, int port, int socket)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Answers received by the invite and non-invite client machines.
void cb_rcv1xx(int kind, osip_transaction_t* transaction, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void cb_rcv2xx(int kind, osip_transaction_t* transaction, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void cb_rcv3xx(int kind, osip_transaction_t* transaction, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void cb_rcv4xx(int kind, osip_transaction_t* transaction, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void cb_rcv5xx(int kind, osip_transaction_t* transaction, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void cb_rcv6xx(int kind, osip_transaction_t* transaction, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Requests received and answers sent by the server machines.
void cb_rcvregister(int kind, osip_transaction_t* transaction, osip_message_t* request)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void cb_rcvrequest(int kind, osip_transaction_t* transaction, osip_message_t* request)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void cb_snd123456xx(int kind, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Kinds: 0 invite client, 1 invite server, 2 non-invite client, 3 non-invite server.
void cb_xixt_kill_transaction(int kind, osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void cb_transport_error(int kind, osip_transaction_t* transaction, int error) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// The callbacks that only trace.
void set_notice_callbacks(osip_t* osip);

// Frees the dialog's SIP dialog while it is still early and sets `state` 11: SIPUA_OK, SIPUA_BADPARAMETER without
// dialog.
int sipua_delete_early_dialog(sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The "expires" of the answer's Contact that carries the registration's line: SIPUA_OK, SIPUA_BADPARAMETER,
// SIPUA_NOTFOUND no such Contact.
int _sipua_update_expires_according_to_contact(sipua_reg* registration, osip_transaction_t* transaction,
                                               osip_message_t* answer);
// A 2xx to the transaction's REGISTER: the success event with the period shortened to the grant, or the failure
// event when the registrar dropped the binding of a registration we did not remove.
void registration_answered(osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Registration failure event for the registration of the transaction, when there is one.
void rcvregister_failure(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// "<name> (id=<transaction id>)\r\n".
void trace_callback(trace_level level, const char* name, const osip_transaction_t* transaction);
// True when the answer's CSeq names the method.
bool answers(const osip_message_t* answer, const char* method);
// Event types of the answer classes come in runs: the 2xx type, then 3xx to 6xx.
int event_for_class(int type_for_2xx, const osip_message_t* answer);
// The dialog list of the owner's call, else of its subscription, else of its incoming subscription; null for none.
sipua_dialog** dialogs_of(jinfo* owner);
// The subscription's dialog made by an early NOTIFY whose remote tag is the answer's To tag, stored in the owner.
sipua_dialog* find_early_subscription_dialog(jinfo* owner, osip_message_t* answer);
// A caller-side dialog record from the answer, first in the owner's dialog list and stored in the owner; null
// (traced) when none can be built or the owner has no list.
sipua_dialog* establish_caller_dialog(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The new SIP dialog from the answer, or null (traced); the old one stays when none can be built.
osip_dialog* replace_dialog_from(sipua_dialog* dialog, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
