// Requests in an incoming subscription's dialog: NOTIFYs with their Subscription-State, sent one at a time.
#include "core/clock.h"
#include "core/id_pass.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "request/request_builders.h"
#include "subscribe/subscription_records.h"

namespace sipua {

namespace {

// Builds and sends requests inside the dialog of an incoming subscription, found by its dialog id.
// The usual path is build, then send; each looks the dialog up afresh and refuses with
// SIPUA_WRONG_STATE while the last NOTIFY is unfinished. The credential resend starts instead from
// an answered transaction and works on records its caller already holds. The public calls need the
// global lock, which guards those records.
constexpr const char* kNoSubscription = "sipua: No incoming subscription here?\n";

int find_dialog(int did, sipua_notify** subscription, sipua_dialog** dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // A record without an osip dialog counts as not found too, because the builders read
  // dialog->dialog.
  if (sipua_notify_dialog_find(did, subscription, dialog) != 0 || (*dialog)->dialog == nullptr) {
    SIPUA_TRACE(trace_error, "%s", kNoSubscription);
    return SIPUA_NOTFOUND;
  }
  return SIPUA_OK;
}

// A new NOTIFY waits for the answer to the previous one.
bool notify_pending(sipua_notify* subscription, sipua_dialog* dialog) {
  return !transaction_finished(sipua_find_last_out_notify(subscription, dialog));
}

}  // namespace

int sipua_insubscription_build_request(int did, const char* method, osip_message_t** out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  *out = nullptr;
  if (method == nullptr || method[0] == '\0' || did <= 0) return SIPUA_BADPARAMETER;
  sipua_notify* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  if (find_dialog(did, &subscription, &dialog) != 0) return SIPUA_NOTFOUND;
  if (notify_pending(subscription, dialog)) return SIPUA_WRONG_STATE;
  return _sipua_build_request_within_dialog(out, method, dialog->dialog, sipua_ctx.fixed.transport_name);
}

int sipua_insubscription_build_notify(int did, int state, int reason, osip_message_t** out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  *out = nullptr;
  if (did <= 0) return SIPUA_BADPARAMETER;
  // The clock is read once here, and the seconds left in the header are counted from this moment,
  // not from the sending.
  time_t now = sipua_now_seconds();
  sipua_notify* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  if (find_dialog(did, &subscription, &dialog) != 0) return SIPUA_NOTFOUND;
  osip_message_t* raw = nullptr;
  int result = sipua_insubscription_build_request(did, "NOTIFY", &raw);
  if (result != 0) return result;
  // Ownership starts here so that a failure to set the header does not leak the message.
  message_ptr notify(raw);
  std::string value = subscription_state_value(state, reason, seconds_left(subscription, now));
  if (osip_message_set_header(raw, "Subscription-State", value.c_str()) != 0) return SIPUA_NOMEM;
  *out = notify.release();
  return SIPUA_OK;
}

int sipua_insubscription_send_request(int did, osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (request == nullptr) return SIPUA_BADPARAMETER;
  // From here on the request is consumed whatever the result: on an error return it is freed, and
  // the caller must not use it again.
  message_ptr owned(request);
  if (did <= 0) return SIPUA_BADPARAMETER;
  sipua_notify* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  if (find_dialog(did, &subscription, &dialog) != 0) return SIPUA_NOTFOUND;
  // Building reserves nothing, so two requests can be built one after the other; this second check
  // holds back the later one until the first is answered.
  if (notify_pending(subscription, dialog)) return SIPUA_WRONG_STATE;
  return send_in_subscription(owned.release(), dialog, nullptr, nullptr, subscription);
}

int sipua_insubscription_remove(int did) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (did <= 0) return SIPUA_BADPARAMETER;
  sipua_notify* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  // The plain lookup is used instead of find_dialog, so a subscription whose osip dialog is still
  // null can be removed as well.
  if (sipua_notify_dialog_find(did, &subscription, &dialog) != 0) {
    SIPUA_TRACE(trace_error, "%s", kNoSubscription);
    return SIPUA_NOTFOUND;
  }
  sipua_notify_release(subscription);
  return SIPUA_OK;
}

int _sipua_insubscription_send_request_with_credential(sipua_notify* subscription, sipua_dialog* dialog,
                                                       osip_transaction_t* transaction) {
  if (subscription == nullptr || dialog == nullptr || dialog->out_trs == nullptr) return SIPUA_BADPARAMETER;
  // Without a given transaction, the last NOTIFY is the one to repeat.
  if (transaction == nullptr) transaction = sipua_find_last_out_notify(subscription, dialog);
  // A request that has no answer yet cannot be repeated with credentials, since the challenge is
  // in the answer.
  if (transaction == nullptr || transaction->orig_request == nullptr || transaction->last_response == nullptr)
    return SIPUA_NOTFOUND;
  osip_message_t* copy = nullptr;
  int result = copy_for_credential_resend(transaction, dialog, &copy);
  if (result != 0) return result;
  result = send_in_subscription(copy, dialog, nullptr, nullptr, subscription);
  if (result == 0) sipua_update();
  return result;
}

}  // namespace sipua
