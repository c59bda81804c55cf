// The automatic actions: resends after challenges and redirects, registration refreshes, resent 200 OK answers.
// All run with the stack's global lock held; the event stays the caller's.
#pragma once

#include "core/lock.h"
#include "core/osip.h"
#include "sipua/sipua.h"

namespace sipua {

struct sipua_dialog;

// Resends the event's request with credentials: 0, -1 resend cap reached, -2, -6, or the resend's error.
int sipua_retry_with_auth(sipua_event* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Resends a transaction's request with credentials. The counter (may be null) caps the resends at three; without
// one the transaction itself carries the count. 0 or an error.
int _sipua_retry_with_auth(sipua_dialog* dialog, osip_transaction_t** transaction, int* counter)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Sends the copy, made ready for its next attempt, on a new client transaction that takes the old one's owner (a
// PUBLISH's reference then points at the new one): 0 or an error; the copy is gone in every case.
int resend_on_new_transaction(osip_transaction_t** reference, message_ptr copy) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Challenged SUBSCRIBEs, NOTIFYs and PUBLISHes resent, and publications refreshed, by the automatic action.
void act_on_presence(time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// A transaction of a client machine that finished less than two minutes ago with an answer.
bool recently_answered(const osip_transaction_t* transaction, time_t now);

}  // namespace sipua
