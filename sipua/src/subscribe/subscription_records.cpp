// Lookups, release and resend copies shared by outgoing and incoming subscriptions.
#include "subscribe/subscription_records.h"

#include "auth/auth.h"
#include "auth/authorization.h"
#include "call/call_api.h"
#include "common/osip_list_range.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "request/resend_copy.h"
#include "transaction/release_list.h"

namespace sipua {

namespace {

osip_transaction_t* with_id(osip_list_t* transactions, int tid) {
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(transactions)) {
    if (transaction->transactionid == tid) return transaction;
  }
  return nullptr;
}

// The caller checks that orig_request is set. An empty Call-ID deletes nothing, so no nonce is
// looked up under an empty name.
void forget_nonces(const osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  std::string call_id = call_id_text(transaction->orig_request);
  if (!call_id.empty()) _sipua_delete_nonce(call_id.c_str());
}

}  // namespace

sipua_dialog* dialog_with_id(sipua_dialog* dialogs, int did) {
  for (sipua_dialog* dialog = dialogs; dialog != nullptr; dialog = dialog->next) {
    if (dialog->did == did) return dialog;
  }
  return nullptr;
}

// A match on inc_tr or out_tr is reported with the head of the dialog list, which is null while
// the subscription has no dialog. Callers must therefore judge success by the transaction and
// never by the dialog, as find_transaction_in does.
transaction_match find_subscription_transaction(int tid, sipua_dialog* dialogs, osip_transaction_t* inc_tr,
                                                osip_transaction_t* out_tr) {
  for (osip_transaction_t* own : {inc_tr, out_tr}) {
    if (own != nullptr && own->transactionid == tid) return {dialogs, own};
  }
  for (sipua_dialog* dialog = dialogs; dialog != nullptr; dialog = dialog->next) {
    for (osip_list_t* list : {dialog->inc_trs, dialog->out_trs}) {
      if (osip_transaction_t* found = with_id(list, tid)) return {dialog, found};
    }
  }
  return {nullptr, nullptr};
}

void free_subscription_parts(sipua_dialog* dialogs, osip_transaction_t* inc_tr, osip_transaction_t* out_tr) {
  // inc_tr supplies the Call-ID if it still has its request, otherwise out_tr does. With neither
  // request there is no Call-ID to forget.
  osip_transaction_t* named = inc_tr != nullptr && inc_tr->orig_request != nullptr ? inc_tr : out_tr;
  if (named != nullptr && named->orig_request != nullptr) forget_nonces(named);
  // Unlinking moves the head on, which is what ends the loop. The head is this function's own
  // copy, so the caller's pointer still names the freed dialogs afterwards and must not be
  // followed.
  while (sipua_dialog* dialog = dialogs) {
    unlink(dialogs, dialog);
    sipua_dialog_free(dialog);
  }
  if (inc_tr != nullptr) release_later(inc_tr);
  if (out_tr != nullptr) release_later(out_tr);
}

bool transaction_finished(const osip_transaction_t* transaction) {
  if (transaction == nullptr) return true;
  int state = transaction->state;
  return state == ICT_COMPLETED || state == ICT_TERMINATED || state == NICT_COMPLETED || state == NICT_TERMINATED ||
         state == IST_COMPLETED || state == IST_TERMINATED || state == NIST_COMPLETED || state == NIST_TERMINATED;
}

// The copy sits in a message_ptr until the last step, so each early return frees it and leaves
// *out null. The transaction needs its orig_request and stays with its owner.
int copy_for_credential_resend(osip_transaction_t* transaction, sipua_dialog* dialog, osip_message_t** out) {
  *out = nullptr;
  message_ptr copy;
  int result = copy_for_credential_resend(transaction->orig_request, &copy);
  if (result != 0) return result;
  osip_message_t* raw = copy.get();
  osip_dialog* sip_dialog = dialog != nullptr ? dialog->dialog : nullptr;
  // A request first sent outside a dialog has no To tag. If the dialog has learned the remote tag
  // since, the resend carries it; a tag already in the copy is kept.
  if (sip_dialog != nullptr && raw->to != nullptr && tag_value(raw->to) == nullptr && sip_dialog->remote_tag != nullptr)
    osip_to_set_tag(raw->to, osip_strdup(sip_dialog->remote_tag));
  result = add_credentials_for_resend(raw, sip_dialog, transaction->last_response);
  if (result != 0) return result;
  *out = copy.release();
  return SIPUA_OK;
}

// With a dialog the slot is not touched; without one it must point to a valid place.
int send_in_subscription(osip_message_t* request, sipua_dialog* dialog, osip_transaction_t** slot,
                         sipua_subscribe* subscription, sipua_notify* in_subscription) {
  // Ownership is taken at once, so the request is also freed when the transaction cannot be
  // created.
  message_ptr owned(request);
  osip_transaction_t* transaction = nullptr;
  int result = _sipua_transaction_init(&transaction, NICT, sipua_ctx.fixed.osip, request);
  if (result != 0) return result;
  if (dialog != nullptr) {
    osip_list_add(dialog->out_trs, transaction, 0);
  } else {
    // The slot holds a single transaction: an earlier one goes to the release list first, or
    // overwriting the pointer would lose it.
    if (*slot != nullptr) release_later(*slot);
    *slot = transaction;
  }
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(nullptr, dialog, subscription, in_subscription));
  // Only here does the request leave this function's ownership.
  queue_request(transaction, owned.release());
  return SIPUA_OK;
}

}  // namespace sipua
