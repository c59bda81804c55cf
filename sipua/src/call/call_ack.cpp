// The ACK of a call's 2xx: built inside the dialog, sent outside any transaction, kept for 2xx retransmissions.
#include <strings.h>

#include "call/call_api.h"
#include "call/call_lookup.h"
#include "core/osip_list_clone.h"
#include "core/sipua_internal.h"
#include "request/request_builders.h"
#include "transport/transport.h"

namespace sipua {

namespace {

// Builds and sends the ACK for the 2xx of a call's INVITE. Building finds the INVITE, makes a
// request inside the dialog and then takes the contact, CSeq number and proxy credentials from
// that INVITE. Sending uses the caller's message, or builds one when given null, and leaves it in
// the dialog's kept_ack. Both steps need the global lock held.
int find_dialog(int did, sipua_call** call, sipua_dialog** dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (sipua_call_dialog_find(did, call, dialog) != 0 || (*dialog)->dialog == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No call here?\n");
    return SIPUA_NOTFOUND;
  }
  return SIPUA_OK;
}

// SIP requires an ACK to repeat the number of its INVITE: "7 INVITE" is answered by "7 ACK". The
// copy is made before the old number is freed, so a failure leaves the message whole.
int set_cseq_number(osip_message_t* ack, const osip_message_t* invite) {
  char* number = osip_strdup(invite->cseq->number);
  if (number == nullptr) return SIPUA_NOMEM;
  osip_free(ack->cseq->number);
  ack->cseq->number = number;
  return SIPUA_OK;
}

}  // namespace

// An ACK cannot be challenged, so it has to bring the credentials the INVITE was accepted with. A
// failed copy is only traced, and building goes on.
void copy_proxy_credentials(const osip_message_t* invite, osip_message_t* ack) {
  if (invite == nullptr) return;
  if (append_copies<osip_authorization_t>(&invite->proxy_authorizations, &ack->proxy_authorizations,
                                          osip_authorization_clone, osip_authorization_free) != SIPUA_OK)
    SIPUA_TRACE(trace_error, "Error in credential from INVITE\n");
}

// Puts the INVITE's first contact in place of the ACK's first one. An INVITE without a contact
// leaves the ACK as built.
int _sipua_call_reuse_contact(osip_message_t* invite, osip_message_t* ack) {
  osip_contact_t* contact = nullptr;
  osip_message_get_contact(invite, 0, &contact);
  if (contact == nullptr) return SIPUA_OK;
  osip_contact_t* copy = nullptr;
  int result = osip_contact_clone(contact, &copy);
  if (result != 0) return result;
  osip_contact_t* old = nullptr;
  if (osip_message_get_contact(ack, 0, &old) >= 0 && old != nullptr) {
    // Removing only takes the contact off the list, so it is freed separately.
    osip_list_remove(&ack->contacts, 0);
    osip_contact_free(old);
  }
  osip_list_add(&ack->contacts, copy, 0);
  return SIPUA_OK;
}

int sipua_call_build_ack(int did, osip_message_t** ack) {
  global_lock.assert_held();
  *ack = nullptr;
  if (did < 1) return SIPUA_BADPARAMETER;
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  if (find_dialog(did, &call, &dialog) != 0) return SIPUA_NOTFOUND;
  // The ACK answers the 2xx that still waits for one, which a later INVITE of either side must not take over.
  osip_transaction_t* last = sipua_find_unacknowledged_invite(call, dialog);
  // With no 2xx waiting, the last INVITE is used, so an ACK can be built again later.
  if (last == nullptr) last = sipua_find_last_invite(call, dialog);
  osip_message_t* invite = last != nullptr ? last->orig_request : nullptr;
  if (invite == nullptr || invite->cseq == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No transaction for call?\n");
    return SIPUA_NOTFOUND;
  }
  if (!MSG_IS_INVITE(invite)) {
    SIPUA_TRACE(trace_error, "sipua: ACK are only sent for invite transactions\n");
    return SIPUA_BADPARAMETER;
  }
  // The ACK is built for the INVITE's protocol, or UDP when none is found.
  const char* protocol = _sipua_transport_protocol(invite);
  osip_message_t* raw = nullptr;
  int result = _sipua_build_request_within_dialog(&raw, "ACK", dialog->dialog, protocol != nullptr ? protocol : "UDP");
  if (result != 0) return result;
  // Owned from here, so the error returns below free the half-built message.
  message_ptr built(raw);
  result = _sipua_call_reuse_contact(invite, built.get());
  if (result == 0) result = set_cseq_number(built.get(), invite);
  if (result != 0) return result;
  copy_proxy_credentials(invite, built.get());
  // libosip2 may reuse text it made earlier, so the message is marked as changed after the direct
  // edits.
  osip_message_force_update(built.get());
  *ack = built.release();
  return SIPUA_OK;
}

int sipua_call_send_ack(int did, osip_message_t* ack) {
  global_lock.assert_held();
  if (did < 1) return SIPUA_BADPARAMETER;
  // Takes over the caller's message, so the failures below free it.
  message_ptr owned(ack);
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  // Unlike find_dialog, this accepts a record without a libosip2 dialog, which only building
  // needs.
  if (sipua_call_dialog_find(did, &call, &dialog) != 0) {
    SIPUA_TRACE(trace_error, "sipua: No call here?\n");
    return SIPUA_NOTFOUND;
  }
  if (owned == nullptr) {
    int result = sipua_call_build_ack(did, &ack);
    if (result != 0) return result;
    owned.reset(ack);
  }
  // A null host lets the ACK's first loose Route, else its Request-URI (maddr first), name the destination.
  int result = send_message(nullptr, ack, nullptr, 0, -1);
  if (dialog->kept_ack != nullptr) osip_message_free(dialog->kept_ack);
  // Kept even when sending failed, so a repeated 2xx can still be answered with it. The ACK kept
  // before is freed first, as the dialog holds just one.
  dialog->kept_ack = owned.release();
  return result < 0 ? result : SIPUA_OK;
}

}  // namespace sipua
