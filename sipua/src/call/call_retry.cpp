// Resending a call's request after a challenge (with credentials) or a redirect (to the new target).
#include <strings.h>

#include <string>

#include "auth/authorization.h"
#include "call/call_api.h"
#include "common/osip_list_range.h"
#include "core/id_pass.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "request/resend_copy.h"

namespace sipua {

namespace {

// A request is retried as a changed copy in a fresh transaction. The copy is pointed at an untried
// Contact when the answer is a 3xx, gets credentials for the answer, and its transaction then
// either takes the place of call->out_tr or joins the dialog's outgoing ones. The call record
// carries the redirect count and the tried targets from one attempt to the next, which bounds the
// chain. Until it is queued, the copy belongs to the retry and is freed on failure.
bool usable_transport(const osip_contact_t* contact) {
  if (contact->url == nullptr) return false;
  osip_generic_param_t* transport = find_param(&contact->url->url_params, "transport");
  if (transport == nullptr || transport->gvalue == nullptr) return true;
  return strcasecmp(transport->gvalue, "udp") == 0 || strcasecmp(transport->gvalue, "tcp") == 0;
}

constexpr int kMaxRedirects = 5;

std::string uri_text(const osip_uri_t* uri) {
  char* text = nullptr;
  if (uri == nullptr || osip_uri_to_str(uri, &text) != 0) return "";
  std::string value(text);
  osip_free(text);
  return value;
}

// Targets are kept one a line.
bool tried(const sipua_call* call, const std::string& target) {
  if (call->tried_targets == nullptr) return false;
  // The leading newline makes only whole lines match: with "sip:a@h2" stored, "sip:a@h" is not
  // found, since its closing newline meets the 2.
  std::string lines = std::string("\n") + call->tried_targets;
  return lines.find("\n" + target + "\n") != std::string::npos;
}

int remember_target(sipua_call* call, const std::string& target) {
  std::string lines = (call->tried_targets != nullptr ? call->tried_targets : "") + target + "\n";
  // The new text is allocated before the old one is freed, so when memory runs out the list stays
  // as it was.
  char* text = osip_strdup(lines.c_str());
  if (text == nullptr) return SIPUA_NOMEM;
  osip_free(call->tried_targets);
  call->tried_targets = text;
  return SIPUA_OK;
}

// A redirect never leads back to a target already tried, so redirect loops end.
osip_contact_t* redirect_target(const sipua_call* call, osip_message_t* answer) {
  for (osip_contact_t* contact : elements_of<osip_contact_t>(&answer->contacts)) {
    if (usable_transport(contact) && !tried(call, uri_text(contact->url))) return contact;
  }
  return nullptr;
}

int copy_diversions(const osip_message_t* answer, osip_message_t* request) {
  int front = 0;
  for (osip_header_t* header : elements_of<osip_header_t>(&answer->headers)) {
    if (header->hname == nullptr || strcasecmp(header->hname, "diversion") != 0) continue;
    osip_header_t* copy = nullptr;
    int result = osip_header_clone(header, &copy);
    if (result != 0) return result;
    // Counting up from 0 puts the copies ahead of the request's own headers in the answer's order:
    // D1 and D2 land at 0 and 1, where inserting both at 0 would give D2, D1.
    osip_list_add(&request->headers, copy, front++);
  }
  return SIPUA_OK;
}

// A maddr target on the Request-URI's own host replaces the outbound route of an initial request.
void drop_route_for_maddr(osip_message_t* request, const osip_uri_t* target) {
  if (request->req_uri == nullptr || target->host == nullptr || request->req_uri->host == nullptr) return;
  if (strcasecmp(target->host, request->req_uri->host) != 0) return;
  if (find_param(const_cast<osip_list_t*>(&target->url_params), "maddr") == nullptr) return;
  // A To tag means the request is inside a dialog, whose route set must stay.
  if (tag_value(request->to) != nullptr || osip_list_size(&request->routes) <= 0) return;
  auto* route = static_cast<osip_route_t*>(osip_list_get(&request->routes, 0));
  osip_list_remove(&request->routes, 0);
  osip_route_free(route);
}

int retarget(sipua_call* call, osip_message_t* request, osip_message_t* answer) {
  // With redirects at 4 a fifth redirect is still followed; at 5 the next one fails.
  if (call->redirects >= kMaxRedirects) {
    SIPUA_TRACE(trace_error, "sipua: too many redirections\n");
    return SIPUA_UNDEFINED_ERROR;
  }
  std::string current = uri_text(request->req_uri);
  // The address just tried goes on the list first, so a redirect back to it is skipped: for a
  // request to A answered with usable Contacts A and B, an untried B is chosen.
  if (!tried(call, current) && remember_target(call, current) != 0) return SIPUA_NOMEM;
  osip_contact_t* contact = redirect_target(call, answer);
  if (contact == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: contact header\n");
    return SIPUA_SYNTAXERROR;
  }
  if (remember_target(call, uri_text(contact->url)) != 0) return SIPUA_NOMEM;
  ++call->redirects;
  // Must run before req_uri is replaced, since it compares the target with the old host.
  drop_route_for_maddr(request, contact->url);
  osip_uri_t* uri = nullptr;
  int result = osip_uri_clone(contact->url, &uri);
  if (result != 0) return result;
  osip_uri_free(request->req_uri);
  request->req_uri = uri;
  return copy_diversions(answer, request);
}

// The copy of the request, changed for its next attempt.
int prepare_resend(sipua_call* call, osip_message_t* request, osip_message_t* answer, sipua_dialog* dialog)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (MSG_IS_STATUS_3XX(answer)) {
    int result = retarget(call, request, answer);
    if (result != 0) return result;
  }
  return add_credentials_for_resend(request, dialog != nullptr ? dialog->dialog : nullptr, answer);
}

// The first attempt's transaction leaves the call with the early dialog it made.
void replace_out_tr(sipua_call* call, sipua_dialog*& dialog, osip_transaction_t* fresh)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The owner record goes before the dialog it may point to is freed below; the old transaction
  // itself moves to the context's list instead of being freed here.
  __sipua_delete_jinfo(call->out_tr);
  osip_list_add(&sipua_ctx.transactions, call->out_tr, 0);
  call->out_tr = fresh;
  if (dialog == nullptr) return;
  __sipua_call_remove_dialog_reference_in_call(call, dialog);
  unlink(call->dialogs, dialog);
  sipua_dialog_free(dialog);
  // The parameter is a reference, so the caller's pointer becomes null too and the new owner
  // record does not name the freed dialog.
  dialog = nullptr;
}

}  // namespace

int _sipua_call_retry_request(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction) {
  if (call == nullptr || (dialog != nullptr && dialog->out_trs == nullptr) || transaction == nullptr ||
      transaction->orig_request == nullptr || transaction->last_response == nullptr)
    return SIPUA_BADPARAMETER;
  message_ptr request;
  int result = copy_for_credential_resend(transaction->orig_request, &request);
  if (result != 0) return result;
  osip_message_t* raw = request.get();
  // For call->out_tr the dialog is withheld, because it belongs to the attempt being abandoned and
  // is dropped below.
  result = prepare_resend(call, raw, transaction->last_response, transaction == call->out_tr ? nullptr : dialog);
  if (result != 0) return result;
  osip_transaction_t* fresh = nullptr;
  result = new_client_transaction(&fresh, raw);
  if (result != 0) return result;
  if (transaction == call->out_tr)
    replace_out_tr(call, dialog, fresh);
  else
    osip_list_add(dialog->out_trs, fresh, 0);
  osip_transaction_set_your_instance(fresh, __sipua_new_jinfo(call, dialog, nullptr, nullptr));
  queue_request(fresh, request.release());
  sipua_update();
  return SIPUA_OK;
}

}  // namespace sipua
