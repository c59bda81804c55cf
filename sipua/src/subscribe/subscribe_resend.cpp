// What the stack resends by itself in an outgoing subscription: refreshes before it runs out, and SUBSCRIBEs
// after a challenge.
#include "core/id_pass.h"
#include "core/sipua_internal.h"
#include "subscribe/subscribe.h"
#include "subscribe/subscription_records.h"
#include "transaction/release_list.h"

namespace sipua {

namespace {

// Copies every header of the name from one request to the other, in order.
int copy_headers(osip_message_t* from, osip_message_t* to, const char* name, const char* failure) {
  osip_header_t* header = nullptr;
  // Each search resumes one past the last match, and a negative position ends the loop. With
  // matches at positions 0 and 2, the searches start at 0, 1 and 3.
  for (int position = osip_message_header_get_byname(from, name, 0, &header); position >= 0;
       position = osip_message_header_get_byname(from, name, position + 1, &header)) {
    // The first failure ends the copy, and the headers already copied stay in the target.
    if (header->hvalue == nullptr || osip_message_set_header(to, name, header->hvalue) != 0) {
      SIPUA_TRACE(trace_error, "%s", failure);
      return SIPUA_NOMEM;
    }
  }
  return SIPUA_OK;
}

void copy_subscription_headers(osip_message_t* from, osip_message_t* to) {
  osip_header_t* expires = nullptr;
  // The send call reads the refresh period from this header; without it the period would fall back
  // to 3600.
  if (osip_message_get_expires(from, 0, &expires) >= 0 && expires != nullptr && expires->hvalue != nullptr)
    osip_message_set_expires(to, expires->hvalue);
  copy_headers(from, to, "Accept", "Error in Accept header\n");
  copy_headers(from, to, "Event", "Error in Event header\n");
}

}  // namespace

int _sipua_subscribe_automatic_refresh(sipua_subscribe* subscription, sipua_dialog* dialog,
                                       osip_transaction_t* transaction) {
  if (subscription == nullptr || dialog == nullptr || transaction == nullptr || transaction->orig_request == nullptr)
    return SIPUA_BADPARAMETER;
  osip_message_t* refresh = nullptr;
  // Going through the application's own build call brings its checks along, so a SUBSCRIBE still
  // in progress gives SIPUA_WRONG_STATE here. The transaction passed in only supplies headers.
  int result = sipua_subscribe_build_refresh_request(dialog->did, &refresh);
  if (result != 0) return result;
  copy_subscription_headers(transaction->orig_request, refresh);
  // Marks the message as changed, so that libosip2 writes it out anew with the copied headers and
  // does not reuse an earlier text.
  osip_message_force_update(refresh);
  return sipua_subscribe_send_refresh_request(dialog->did, refresh);
}

int _sipua_subscribe_send_request_with_credential(sipua_subscribe* subscription, sipua_dialog* dialog,
                                                  osip_transaction_t* transaction) {
  // A null dialog is fine, as before any dialog exists, but a given dialog must have outgoing
  // transactions.
  if (subscription == nullptr || (dialog != nullptr && dialog->out_trs == nullptr)) return SIPUA_BADPARAMETER;
  if (transaction == nullptr) transaction = sipua_find_last_out_subscribe(subscription, dialog);
  // Both halves are needed: the request is what gets repeated, and the response carries the
  // challenge to be answered.
  if (transaction == nullptr || transaction->orig_request == nullptr || transaction->last_response == nullptr)
    return SIPUA_NOTFOUND;
  osip_message_t* copy = nullptr;
  int result = copy_for_credential_resend(transaction, dialog, &copy);
  if (result != 0) return result;
  // When the challenged transaction is the one that created the subscription, its replacement is
  // sent outside any dialog, even if the caller named one. A challenged refresh is a different
  // transaction from out_tr and keeps its dialog. The comparison comes before the send, which
  // receives the address of out_tr and could change it.
  bool replaces_initial = transaction == subscription->out_tr;
  result =
      send_in_subscription(copy, replaces_initial ? nullptr : dialog, &subscription->out_tr, subscription, nullptr);
  if (result == 0) sipua_update();
  return result;
}

}  // namespace sipua
