// Lookups of a call's transactions: the newest INVITE each way, and a transaction by id.
//
// Lock: held. The transactions found stay owned by their call or dialog.
#pragma once

#include "call/call.h"
#include "core/lock.h"

namespace sipua {

// Newest INVITE in the dialog's inc_trs, else the call's inc_tr.
osip_transaction_t* sipua_find_last_inc_invite(sipua_call* call, sipua_dialog* dialog);
// Null without call and dialog; newest INVITE in the dialog's out_trs, else the call's out_tr.
osip_transaction_t* sipua_find_last_out_invite(sipua_call* call, sipua_dialog* dialog);
// The newer of the two above; equal creation seconds favour the outgoing one.
osip_transaction_t* sipua_find_last_invite(sipua_call* call, sipua_dialog* dialog);
// The newest INVITE each way other than the given one, then the newer as above.
osip_transaction_t* sipua_find_previous_invite(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction);
// The oldest of our INVITEs (the call's out_tr, then the dialog's out_trs) whose 2xx has not been acknowledged:
// its CSeq number is above that of the dialog's kept ACK. Null when every 2xx has its ACK.
osip_transaction_t* sipua_find_unacknowledged_invite(sipua_call* call, sipua_dialog* dialog);
// Newest transaction of the method (CSeq method, any case) in the dialog's inc_trs, resp. out_trs; null without
// dialog or method.
osip_transaction_t* sipua_find_last_inc_transaction(sipua_call* call, sipua_dialog* dialog, const char* method);
osip_transaction_t* sipua_find_last_out_transaction(sipua_call* call, sipua_dialog* dialog, const char* method);
// The newer of the two above; equal creation seconds favour the outgoing one.
osip_transaction_t* sipua_find_last_transaction(sipua_call* call, sipua_dialog* dialog, const char* method);
// Takes the transaction out of the call (inc_tr, a dialog's inc_trs, out_tr, an out_trs): 0 or -6.
int sipua_remove_transaction_from_call(osip_transaction_t* transaction, sipua_call* call)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// A call's transaction by id: the call's two INVITEs (with its first dialog), then each dialog's lists.
// SIPUA_OK or SIPUA_NOTFOUND.
int _sipua_call_transaction_find(int tid, sipua_call** call_out, sipua_dialog** dialog_out,
                                 osip_transaction_t** transaction_out) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
