// Call records: one per call set up by an INVITE the stack sends or receives.
//
// Lock: held, for every function and record here. The context's call list owns the calls; a call owns its
// dialogs and its two INVITE transactions.
#pragma once

#include "core/lock.h"
#include "core/osip.h"
#include "dialog/dialog.h"

namespace sipua {

struct sipua_call {
  int cid;                     // -1 until the id pass numbers the call
  sipua_dialog* dialogs;       // newest first; a forked INVITE may make several
  osip_transaction_t* inc_tr;  // INVITE server transaction of an incoming call
  osip_transaction_t* out_tr;  // INVITE client transaction of an outgoing call
  int retry;                   // credential resends made for out_tr
  void* external_reference;    // application value copied into the call's events
  int redirects;               // redirects followed for out_tr
  char* tried_targets;         // Request-URIs tried so far, one a line (owned)
  int hangup;                  // call_hangup: a hang-up still to finish when the INVITE is answered
  sipua_call* next;
  sipua_call* parent;
};

// A zeroed, unlisted call with cid -1: SIPUA_OK or SIPUA_NOMEM.
int sipua_call_init(sipua_call** out) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// SIPUA_OK, SIPUA_BADPARAMETER for cid <= 0, SIPUA_NOTFOUND unknown.
int sipua_call_find(int cid, sipua_call** out) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// SIPUA_OK, SIPUA_BADPARAMETER for did <= 0, SIPUA_NOTFOUND unknown (both outs null).
int sipua_call_dialog_find(int did, sipua_call** call_out, sipua_dialog** dialog_out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Links a dialog record into the call's list and the index of call dialogs by Call-ID; the next id pass numbers it.
void sipua_call_link_dialog(sipua_call* call, sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Keeps a copy of the 2xx sent in the call's dialog (sipua_dialog_set_200ok) and schedules its first resend.
int sipua_call_keep_200ok(sipua_call* call, sipua_dialog* dialog, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Clears the dialog from the owner records of the call's two INVITE transactions.
void __sipua_call_remove_dialog_reference_in_call(sipua_call* call, sipua_dialog* dialog);
// The call must be unlinked; its transactions move to the context's release list.
void sipua_call_free(sipua_call* call) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
