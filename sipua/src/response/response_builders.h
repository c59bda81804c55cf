// Answers the stack sends: the default answer, its dialog-establishing completion, answers to INVITE and SUBSCRIBE.
//
// Lock: held. A built answer is the caller's until it is queued: queue_answer takes it over, also when
// it fails.
#pragma once

#include "core/lock.h"
#include "core/osip.h"
#include "dialog/dialog.h"

namespace sipua {

// The phrase the stack writes for a status code: its own table, "Dialog Establishement" for 101,
// "Unknown code" for codes it does not know.
const char* sipua_reason_phrase(int status);

// Answer with To (tagged), From, Vias, Call-ID, CSeq, Event (to SUBSCRIBE), Allow, Accept and Supported (final
// answers to OPTIONS) and User-Agent; no Content-Length.
// Dialog may be null. SIPUA_OK, SIPUA_BADPARAMETER without request, SIPUA_NOMEM, or the error of a header copy.
int _sipua_build_response_default(osip_message_t** out, osip_dialog* dialog, int status, osip_message_t* request)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The same answer for a request freed right after it is sent: the request's To, From, Vias, Call-ID and CSeq move
// into the answer instead of being copied (the request keeps none of them, also on failure).
int build_answer_taking_headers(osip_message_t** out, int status, osip_message_t* request)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Queues an answer on its server transaction and wakes the worker, whose machine sends it: SIPUA_OK, or
// SIPUA_NOMEM (the answer is then freed).
int queue_answer(osip_transaction_t* transaction, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Copies the request's Record-Route headers and sets the Contact: SIPUA_OK, SIPUA_SYNTAXERROR without top Via
// transport, or a copy error.
int complete_answer_that_establish_a_dialog(osip_message_t* answer, osip_message_t* request)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Answers to a watcher's SUBSCRIBE, the incoming subscription's last one (null when it has none:
// SIPUA_NOTFOUND).
// The incoming-subscription forms pass that transaction and the subscription's dialog list.
// 101 to 299: completed, and without a dialog a callee dialog is made and put first in `dialogs`. The answer is
// sent unless building or completing it failed (that error is returned, nothing is sent); a dialog that cannot be
// made still lets it go out, and the result is the dialog creation's.
int answer_subscribe_1xx(osip_transaction_t* subscribe, sipua_dialog** dialogs, sipua_dialog* dialog, int status)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// 300 and above: SIPUA_OK, SIPUA_NOTFOUND, or a build error.
int answer_subscribe_3456xx(osip_transaction_t* subscribe, sipua_dialog* dialog, int status)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
