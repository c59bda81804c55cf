// Requests inside a dialog (re-INVITE, ACK, BYE, INFO, NOTIFY, REFER, ...), the route set, and CANCEL.
#include <cstring>
#include <string>

#include "core/osip_list_clone.h"
#include "core/sipua_internal.h"
#include "core/whole_headers.h"
#include "request/contact_builder.h"
#include "request/request_builders.h"
#include "request/request_common.h"

namespace sipua {

namespace {

// Appends copies of the Route-shaped headers of a list, in order, from the given position on.
int append_header_copies(const osip_list_t* source, int first, osip_list_t* target) {
  // Position 0 copies the whole list; 1 leaves out the first entry, as the strict-router case
  // needs.
  return append_copies<osip_from_t>(source, target, copy_from, osip_from_free, copy_placement::at_end, first);
}

// A missing user part becomes an empty text, never null, so the result can go straight to address
// discovery and to add_contact. A non-empty result points into the dialog and lives no longer than
// its local URI.
const char* local_user_of(const osip_dialog* dialog) {
  const osip_from_t* local = dialog->local_uri;
  if (local == nullptr || local->url == nullptr || local->url->username == nullptr) return "";
  return local->url->username;
}

int set_dialog_target(osip_message_t* request, osip_dialog* dialog) {
  // Without a route set the request goes straight to the remote target and carries no Route. The
  // target is dereferenced unchecked here, so the caller must have tested it.
  if (osip_list_size(&dialog->route_set) <= 0) return set_request_uri_copy(request, dialog->remote_target->url);
  return dialog_fill_route_set(dialog, request);
}

int set_dialog_parties(osip_message_t* request, const osip_dialog* dialog) {
  // The dialog's remote side becomes To and its local side From, whichever side started the
  // dialog.
  int result = copy_from(dialog->remote_uri, &request->to);
  if (result == 0) result = copy_from(dialog->local_uri, &request->from);
  if (result == 0) result = osip_message_set_call_id(request, dialog->call_id);
  return result;
}

// An ACK repeats the CSeq of its INVITE; every other request takes the next number, which the dialog keeps.
int set_dialog_cseq(osip_message_t* request, osip_dialog* dialog, const char* method) {
  // With a stored number of 20, a BYE is sent as 21 and the dialog keeps 21, while an ACK is sent
  // as 20. The number is raised before the later steps, so a build that fails afterwards has still
  // used it up.
  if (std::strcmp(method, "ACK") != 0) ++dialog->local_cseq;
  return set_cseq(request, std::to_string(dialog->local_cseq), method);
}

int fill_dialog_request(osip_message_t* request, const char* method, osip_dialog* dialog,
                        const std::string& local_address) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The order carries dependencies: the Via step refuses a request without a Call-ID, which
  // set_dialog_parties supplies, and the Contact choice reads the host of the request-URI that
  // set_dialog_target wrote. The first error skips the remaining steps.
  int result = set_request_line(request, method);
  if (result == 0) result = set_dialog_target(request, dialog);
  if (result == 0) result = set_dialog_parties(request, dialog);
  if (result == 0) result = set_dialog_cseq(request, dialog, method);
  if (result == 0) result = _sipua_request_add_via(request, sipua_ctx.fixed.transport_name, local_address.c_str());
  // Via and Contact start from the same local address; the Contact may swap in the masquerade
  // address. The two nulls leave out the "transport" and "line" parameters.
  if (result == 0)
    result = add_contact(request, local_user_of(dialog), contact_address_in_dialog(request, local_address), nullptr,
                         nullptr);
  if (result == 0) result = add_common_headers(request, std::strcmp(method, "OPTIONS") == 0);
  return result;
}

int copy_cancelled_headers(osip_message_t* cancel, const osip_message_t* request) {
  int result = copy_uri(request->req_uri, &cancel->req_uri);
  if (result == 0) result = copy_from(request->to, &cancel->to);
  if (result == 0) result = copy_from(request->from, &cancel->from);
  if (result == 0) result = copy_call_id(request->call_id, &cancel->call_id);
  if (result == 0) result = copy_cseq(request->cseq, &cancel->cseq);
  // Must precede the method change, which relies on the copied CSeq being there.
  if (result != 0) return result;
  // The CSeq number has to stay that of the cancelled request while the method changes, so just
  // the method text is replaced.
  osip_free(cancel->cseq->method);
  cancel->cseq->method = osip_strdup("CANCEL");
  if (cancel->cseq->method == nullptr) return SIPUA_NOMEM;

  // A CANCEL carries a single Via equal to the top one of the request, branch included, because
  // the next hop uses it to find the transaction to cancel. A request that has no Via yet cannot
  // be cancelled.
  auto* top_via = static_cast<const osip_via_t*>(osip_list_get(&request->vias, 0));
  if (top_via == nullptr) return SIPUA_SYNTAXERROR;
  osip_via_t* via = nullptr;
  result = copy_via(top_via, &via);
  if (result != 0) return result;
  via_ptr owned(via);
  if (osip_list_add(&cancel->vias, via, -1) < 0) return SIPUA_NOMEM;
  static_cast<void>(owned.release());  // owned by what it was handed to above
  // The same routes take the CANCEL along the path of the request.
  return append_header_copies(&request->routes, 0, &cancel->routes);
}

}  // namespace

int _sipua_build_request_within_dialog(osip_message_t** out, const char* method, osip_dialog* dialog,
                                       const char* /*transport*/) {
  *out = nullptr;
  if (dialog == nullptr || method == nullptr) return SIPUA_BADPARAMETER;
  if (sipua_ctx.fixed.transport == nullptr) return SIPUA_NO_NETWORK;
  osip_message_t* raw = nullptr;
  int result = osip_message_init(&raw);
  if (result != 0) return result;
  // Owns the message from here on, so each error return below frees it and the out-pointer stays
  // null.
  message_ptr request(raw);
  // Checked before the request is filled because set_dialog_target uses the remote target's URI
  // without a test of its own.
  if (dialog->remote_target == nullptr || dialog->remote_target->url == nullptr) return SIPUA_SYNTAXERROR;
  std::string local_address;
  result = request_local_address(local_user_of(dialog), local_address);
  if (result == 0) result = fill_dialog_request(request.get(), method, dialog, local_address);
  if (result != 0) return result;
  *out = request.release();
  return SIPUA_OK;
}

// Requires a route set with at least one entry and a remote target; an empty set is a syntax error
// here, which is why set_dialog_target handles that case itself. Example with routes P1, P2 and
// target T: if P1 has "lr", the request-URI is T and the routes are P1, P2; if not, the
// request-URI is P1 and the routes are P2, T.
int dialog_fill_route_set(osip_dialog* dialog, osip_message_t* request) {
  if (dialog == nullptr || request == nullptr) return SIPUA_BADPARAMETER;
  auto* first = static_cast<osip_record_route_t*>(osip_list_get(&dialog->route_set, 0));
  if (first == nullptr || first->url == nullptr || dialog->remote_target == nullptr ||
      dialog->remote_target->url == nullptr)
    return SIPUA_SYNTAXERROR;
  // The first entry alone decides, since it is the next hop; "lr" on later entries is not looked
  // at.
  if (find_param(&first->url->url_params, "lr") != nullptr) {
    int result = set_request_uri_copy(request, dialog->remote_target->url);
    if (result == 0) result = append_header_copies(&dialog->route_set, 0, &request->routes);
    return result;
  }
  // A strict router takes the request-URI; the remote target travels as the last route.
  int result = set_request_uri_copy(request, first->url);
  if (result == 0) result = append_header_copies(&dialog->route_set, 1, &request->routes);
  if (result == 0) result = append_route_to(request, dialog->remote_target->url);
  return result;
}

int generating_bye(osip_message_t** out, osip_dialog* dialog, const char* transport) {
  // As an in-dialog request a BYE also raises the dialog's local CSeq.
  return _sipua_build_request_within_dialog(out, "BYE", dialog, transport);
}

int generating_cancel(osip_message_t** out, osip_message_t* request) {
  *out = nullptr;
  // No transport or local address is needed, unlike for the other builders: the Via comes from the
  // request being cancelled.
  if (request == nullptr) return SIPUA_BADPARAMETER;
  osip_message_t* raw = nullptr;
  int result = osip_message_init(&raw);
  if (result != 0) return result;
  message_ptr cancel(raw);
  result = set_request_line(cancel.get(), "CANCEL");
  if (result == 0) result = copy_cancelled_headers(cancel.get(), request);
  // These headers are written afresh and not copied, so Max-Forwards starts at 70 again.
  if (result == 0) result = add_common_headers(cancel.get(), false);
  if (result != 0) return result;
  *out = cancel.release();
  return SIPUA_OK;
}

}  // namespace sipua
