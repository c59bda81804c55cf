// Requests inside a call's dialog: re-INVITE, REFER, INFO, NOTIFY, OPTIONS, UPDATE; built, then sent.
#include <strings.h>

#include <string>
#include <utility>

#include "auth/authorization.h"
#include "call/call_api.h"
#include "call/call_lookup.h"
#include "core/jinfo.h"
#include "core/sipua_internal.h"
#include "request/request_builders.h"

namespace sipua {

namespace {

// Each request takes two calls: one builds it from the dialog and adds cached credentials, so the
// caller can still alter it, and a later one makes it a client transaction of the dialog and
// queues it. Both run the same overlap check, because another request may have started in between.
// Builders that set a header of their own go through build_with_header, the others straight to
// sipua_call_build_request. The global lock must be held during each call, and sending takes
// ownership of the message whatever the outcome.
constexpr int kNotifyExpires = 180;

bool one_of(int state, std::initializer_list<int> states) {
  for (int allowed : states) {
    if (state == allowed) return true;
  }
  return false;
}

// A request of a method waits until the dialog's last one of that method, either way, is answered; an INVITE also
// until our last 2xx is acknowledged, since the INVITE transaction lasts until its ACK (RFC 3261 14.1).
bool overlaps_pending(sipua_call* call, sipua_dialog* dialog, const char* method) {
  if (strcasecmp(method, "INVITE") == 0) {
    osip_transaction_t* last = sipua_find_last_invite(call, dialog);
    if (sipua_find_unacknowledged_invite(call, dialog) != nullptr) return true;
    // A sent INVITE stops blocking in ICT_COMPLETED, a received one only in IST_CONFIRMED or
    // IST_TERMINATED, so one still ringing, or refused but not yet acknowledged, blocks. Null
    // means no earlier INVITE.
    return last != nullptr && !one_of(last->state, {ICT_TERMINATED, IST_TERMINATED, IST_CONFIRMED, ICT_COMPLETED});
  }
  // The lookup is by method, so an unanswered INFO holds back another INFO but not an OPTIONS.
  osip_transaction_t* last = sipua_find_last_transaction(call, dialog, method);
  return last != nullptr && !one_of(last->state, {NICT_TERMINATED, NIST_TERMINATED, NICT_COMPLETED, NIST_COMPLETED});
}

int find_dialog(int did, sipua_call** call, sipua_dialog** dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (sipua_call_dialog_find(did, call, dialog) != 0 || (*dialog)->dialog == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No call here?\n");
    return SIPUA_NOTFOUND;
  }
  return SIPUA_OK;
}

// On failure the message is freed and *request is null, so the caller has nothing to release; an
// empty value returns the message without the header.
int build_with_header(int did, const char* method, const char* name, const std::string& value,
                      osip_message_t** request) {
  int result = sipua_call_build_request(did, method, request);
  if (result != 0 || value.empty()) return result;
  message_ptr built(std::exchange(*request, nullptr));
  result = osip_message_set_header(built.get(), name, value.c_str());
  if (result == 0) *request = built.release();
  return result;
}

// State 1 gives "pending;expires=180"; a number other than 1 and 2, 0 included, reports the
// subscription as terminated.
std::string subscription_state_text(int state) {
  if (state == 1) return "pending;expires=" + std::to_string(kNotifyExpires);
  if (state == 2) return "active;expires=" + std::to_string(kNotifyExpires);
  return "terminated;reason=noresource";
}

}  // namespace

int sipua_call_build_request(int did, const char* method, osip_message_t** request) {
  global_lock.assert_held();
  *request = nullptr;
  if (did < 1 || method == nullptr || method[0] == '\0') return SIPUA_BADPARAMETER;
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  if (find_dialog(did, &call, &dialog) != 0) return SIPUA_NOTFOUND;
  if (overlaps_pending(call, dialog, method)) return SIPUA_WRONG_STATE;
  osip_message_t* raw = nullptr;
  int result = _sipua_build_request_within_dialog(&raw, method, dialog->dialog, sipua_ctx.fixed.transport_name);
  if (result != 0) return result;
  // A request without cached challenges simply goes without credentials.
  sipua_add_authentication_information(raw, nullptr);
  *request = raw;
  return SIPUA_OK;
}

int sipua_call_send_request(int did, osip_message_t* request) {
  global_lock.assert_held();
  if (request == nullptr) return SIPUA_BADPARAMETER;
  // From here each early return frees the request, so the caller must not touch it after a
  // failure; only release() at the end hands it on to the queued event.
  message_ptr owned(request);
  if (did < 1 || request->sip_method == nullptr) return SIPUA_BADPARAMETER;
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  if (sipua_call_dialog_find(did, &call, &dialog) != 0) {
    SIPUA_TRACE(trace_error, "sipua: No call here?\n");
    return SIPUA_NOTFOUND;
  }
  if (overlaps_pending(call, dialog, request->sip_method)) return SIPUA_WRONG_STATE;
  osip_transaction_t* transaction = nullptr;
  int result = new_client_transaction(&transaction, request);
  if (result != 0) return result;
  // List entry and owner record come before queueing, so that callbacks can find the call and
  // dialog once the transaction runs.
  osip_list_add(dialog->out_trs, transaction, 0);
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(call, dialog, nullptr, nullptr));
  queue_request(transaction, owned.release());
  return SIPUA_OK;
}

// A null refer_to gives a REFER without the Refer-to header, which the caller can still add before
// sending.
int sipua_call_build_refer(int did, const char* refer_to, osip_message_t** request) {
  return build_with_header(did, "REFER", "Refer-to", refer_to != nullptr ? refer_to : "", request);
}

int sipua_call_build_info(int did, osip_message_t** request) { return sipua_call_build_request(did, "INFO", request); }

int sipua_call_build_options(int did, osip_message_t** request) {
  return sipua_call_build_request(did, "OPTIONS", request);
}

int sipua_call_build_update(int did, osip_message_t** request) {
  return sipua_call_build_request(did, "UPDATE", request);
}

int sipua_call_build_notify(int did, int subscription_state, osip_message_t** request) {
  return build_with_header(did, "NOTIFY", "Subscription-State", subscription_state_text(subscription_state), request);
}

}  // namespace sipua
