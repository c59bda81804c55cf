// Answers to the requests of incoming subscriptions: the watcher's SUBSCRIBE, accepted or refused.
#include "core/id_pass.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "response/response_builders.h"
#include "subscribe/subscription_records.h"

namespace sipua {

namespace {

// Builds and sends the answers to requests of incoming subscriptions, found by transaction id. A
// caller either builds an answer, may change it, and sends it under the same tid and status, or
// sends a null answer to get a default one, which exists only for a SUBSCRIBE and not for 2xx.
// Both paths look the transaction up anew through find_transaction, so nothing is kept between the
// two calls. A 2xx given for a SUBSCRIBE also confirms the dialog before it is queued.
constexpr const char* kNoSubscription = "sipua: No incoming subscription here?\n";
constexpr const char* kWrongStatus = "sipua: wrong status code (101<status<699)\n";

// Result of one lookup. The pointers are borrowed from the subscription's records and hold only
// while global_lock is held.
struct subscription_transaction {
  sipua_notify* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  osip_transaction_t* transaction = nullptr;
};

int find_transaction(int tid, subscription_transaction& found) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The pointers, not the return value, decide whether the lookup succeeded. The request and its
  // method are checked too, since the callers test and log them without checks of their own.
  _sipua_insubscription_transaction_find(tid, &found.subscription, &found.dialog, &found.transaction);
  if (found.dialog == nullptr || found.transaction == nullptr || found.transaction->orig_request == nullptr ||
      found.transaction->orig_request->sip_method == nullptr) {
    SIPUA_TRACE(trace_error, "%s", kNoSubscription);
    return SIPUA_NOTFOUND;
  }
  return SIPUA_OK;
}

bool answers_subscribe(const osip_transaction_t* transaction) { return MSG_IS_SUBSCRIBE(transaction->orig_request); }

// A provisional answer leaves the server transaction in its proceeding state, so after a 180 a
// final answer is still accepted; after a final one no other is.
bool answered(const osip_transaction_t* transaction) {
  return transaction->state == NIST_COMPLETED || transaction->state == NIST_TERMINATED;
}

// A 2xx to the SUBSCRIBE confirms the dialog.
int confirm_with(sipua_dialog* dialog, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int result = sipua_dialog_set_200ok(dialog, answer);
  // The record may have no osip dialog, so its state is set only when there is one.
  if (dialog->dialog != nullptr) osip_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
  return result;
}

int send_given_answer(const subscription_transaction& found, int status, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // Keeps the message owned while the status is checked: a 700 to a SUBSCRIBE frees it and returns
  // SIPUA_BADPARAMETER, a 202 confirms the dialog and is queued, a 486 is queued with the dialog
  // untouched.
  message_ptr owned(answer);
  if (answers_subscribe(found.transaction)) {
    if (status >= 200 && status <= 299) {
      confirm_with(found.dialog, answer);
    } else if (status < 100 || status > 699) {
      SIPUA_TRACE(trace_error, "%s", kWrongStatus);
      return SIPUA_BADPARAMETER;
    }
  }
  int result = queue_answer(found.transaction, owned.release());
  sipua_update();
  return result;
}

int send_default_answer(const subscription_transaction& found, int status) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (!answers_subscribe(found.transaction)) {
    SIPUA_TRACE(trace_error, "sipua: a response must be given!\n");
    return SIPUA_BADPARAMETER;
  }
  // sipua_insubscription_send_answer has already turned away a 2xx without a message, so only 300
  // and above take the first branch.
  int result = status >= 200 ? _sipua_insubscription_answer_3456xx(found.subscription, found.dialog, status)
                             : _sipua_insubscription_answer_1xx(found.subscription, found.dialog, status);
  if (result != 0) SIPUA_TRACE(trace_error, "sipua: cannot send response!\n");
  return result;
}

}  // namespace

int _sipua_insubscription_answer_1xx(sipua_notify* subscription, sipua_dialog* dialog, int status) {
  // The answer may link the subscription's dialog record.
  await_id_pass(subscription);
  // The address of the list head is passed, so that a dialog record made for this answer can be
  // linked into the subscription.
  return answer_subscribe_1xx(sipua_find_last_inc_subscribe(subscription, dialog), &subscription->dialogs, dialog,
                              status);
}

int _sipua_insubscription_answer_3456xx(sipua_notify* subscription, sipua_dialog* dialog, int status) {
  return answer_subscribe_3456xx(sipua_find_last_inc_subscribe(subscription, dialog), dialog, status);
}

// Accepts 101 to 699. On success the caller owns the message in *out; on any failure *out is null.
int sipua_insubscription_build_answer(int tid, int status, osip_message_t** out) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  *out = nullptr;
  if (tid <= 0) return SIPUA_BADPARAMETER;
  subscription_transaction found;
  if (find_transaction(tid, found) != 0) return SIPUA_NOTFOUND;
  if (status <= 100 || status >= 700) {
    SIPUA_TRACE(trace_error, "%s", kWrongStatus);
    return SIPUA_BADPARAMETER;
  }
  osip_message_t* raw = nullptr;
  osip_message_t* request = found.transaction->orig_request;
  int result = _sipua_build_response_default(&raw, found.dialog->dialog, status, request);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "ERROR: Could not create response for %s\n", request->sip_method);
    return result;
  }
  message_ptr answer(raw);
  // Answers below 300 carry what sets up a dialog, and a 2xx also Expires with the time left, so
  // expires_at must be set before the build. A 180 gets the first without Expires; a 403 gets
  // neither.
  if (status < 300) {
    if (status >= 200) result = _sipua_notify_add_expires_in_2XX_for_subscribe(found.subscription, raw);
    if (result == 0) result = complete_answer_that_establish_a_dialog(raw, request);
    if (result != 0) return result;
  }
  *out = answer.release();
  return SIPUA_OK;
}

int sipua_insubscription_send_answer(int tid, int status, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (tid <= 0) return SIPUA_BADPARAMETER;
  // From here on each return either frees the answer or hands it on, so the caller must not touch
  // it again, even after an error.
  message_ptr owned(answer);
  subscription_transaction found;
  if (find_transaction(tid, found) != 0) return SIPUA_NOTFOUND;
  // A 2xx has to come ready made, as from sipua_insubscription_build_answer, because the default
  // answers do not cover it.
  if (answer == nullptr && answers_subscribe(found.transaction) && status >= 200 && status <= 299) {
    SIPUA_TRACE(trace_error, "sipua: Wrong parameter?\n");
    return SIPUA_BADPARAMETER;
  }
  if (answered(found.transaction)) {
    SIPUA_TRACE(trace_error, "sipua: transaction already answered\n");
    return SIPUA_WRONG_STATE;
  }
  if (owned != nullptr) return send_given_answer(found, status, owned.release());
  return send_default_answer(found, status);
}

}  // namespace sipua
