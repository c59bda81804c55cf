// Copies of sent requests made ready for their next attempt.
#include "request/resend_copy.h"

#include <cstdio>

#include "auth/authorization.h"
#include "core/sipua_internal.h"
#include "dialog/dialog.h"

namespace sipua {

// Turns a copy of a sent request into one that can be sent again as a new transaction. A resend
// with credentials goes through copy_for_credential_resend first, which clones the message and
// checks the headers that later steps dereference without checking. add_credentials_for_resend
// then has prepare_copy_for_resend strip the old credentials, raise the CSeq and renew the top
// Via, before it adds fresh credentials.
void remove_credentials(osip_message_t* request) {
  while (auto* header = static_cast<osip_authorization_t*>(osip_list_get(&request->authorizations, 0))) {
    // Removing entry 0 moves the next one into its place, so the loop ends when the list is empty.
    // The header leaves the list before it is freed, so the list never holds a dangling pointer.
    osip_list_remove(&request->authorizations, 0);
    osip_authorization_free(header);
  }
  while (auto* header = static_cast<osip_proxy_authorization_t*>(osip_list_get(&request->proxy_authorizations, 0))) {
    osip_list_remove(&request->proxy_authorizations, 0);
    osip_proxy_authorization_free(header);
  }
}

// The request must have a CSeq with a number; "7" becomes "8".
int raise_cseq(osip_message_t* request) { return set_cseq_number(request, osip_atoi(request->cseq->number) + 1); }

int set_cseq_number(osip_message_t* request, int value) {
  char number[16];
  std::snprintf(number, sizeof number, "%i", value);
  // The new text is made before the old one is freed, so running out of memory leaves the old
  // number in place.
  char* text = osip_strdup(number);
  if (text == nullptr) return SIPUA_NOMEM;
  osip_free(request->cseq->number);
  request->cseq->number = text;
  return SIPUA_OK;
}

int prepare_copy_for_resend(osip_message_t* copy) {
  remove_credentials(copy);
  int result = raise_cseq(copy);
  if (result == 0) result = sipua_update_top_via(copy);
  return result;
}

int copy_for_credential_resend(osip_message_t* sent, message_ptr* out) {
  int result = clone_message(sent, out);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: could not clone msg for authentication\n");
    return result;
  }
  osip_message_t* copy = out->get();
  if (osip_list_size(&copy->vias) <= 0 || copy->cseq == nullptr || copy->cseq->number == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: missing via or cseq header\n");
    // The caller gets no half-usable copy: *out is empty again after this error.
    out->reset();
    return SIPUA_SYNTAXERROR;
  }
  return SIPUA_OK;
}

int add_credentials_for_resend(osip_message_t* copy, osip_dialog* dialog, osip_message_t* answer) {
  int result = prepare_copy_for_resend(copy);
  if (result != 0) return result;
  // Keeps the dialog's counter in step with the CSeq just raised in the copy, so it moves only
  // after that succeeded.
  if (dialog != nullptr) ++dialog->local_cseq;
  bool challenge = answer != nullptr && (answer->status_code == 401 || answer->status_code == 407);
  result = sipua_add_authentication_information(copy, challenge ? answer : nullptr);
  if (result < 0) return result;
  // libosip2 may keep the text of a message it has already written out; this makes it write the
  // changed headers anew.
  osip_message_force_update(copy);
  return SIPUA_OK;
}

}  // namespace sipua
