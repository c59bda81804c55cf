// Answers to an incoming INVITE or SUBSCRIBE, built and handed to their server transaction.
#include "call/call_lookup.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "response/response_builders.h"
#include "transaction/transaction_index.h"

namespace sipua {

namespace {

bool establishes_dialog(int status) { return status > 100 && status < 300; }

bool already_answered(const osip_transaction_t* invite) {
  return invite->state == IST_COMPLETED || invite->state == IST_CONFIRMED || invite->state == IST_TERMINATED;
}

osip_dialog* sip_dialog_of(const sipua_dialog* dialog) { return dialog != nullptr ? dialog->dialog : nullptr; }

}  // namespace

int _sipua_queue_answer(osip_transaction_t* transaction, osip_message_t* answer) {
  osip_event_t* event = osip_new_outgoing_sipmessage(answer);
  if (event == nullptr) {
    osip_message_free(answer);
    return SIPUA_NOMEM;
  }
  event->transactionid = transaction->transactionid;
  // libosip2 reports success also when its queue could not grow; only a longer queue shows the event was taken.
  int queued_before = osip_fifo_size(transaction->transactionff);
  _sipua_transaction_add_event(transaction, event);
  if (osip_fifo_size(transaction->transactionff) == queued_before) {
    osip_message_free(answer);
    osip_free(event);
    return SIPUA_NOMEM;
  }
  // The transaction owns the event (and the answer in it) from here; its machine frees both.
  _sipua_wakeup_for_indexed_work();
  return SIPUA_OK;
}

namespace {

int build_subscribe_answer(osip_message_t** answer, osip_transaction_t* subscribe, sipua_dialog* dialog, int status)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int result = _sipua_build_response_default(answer, sip_dialog_of(dialog), status, subscribe->orig_request);
  if (result != 0) SIPUA_TRACE(trace_error, "ERROR: Could not create response for subscribe\n");
  return result;
}

constexpr const char* kNoInviteTrace = "sipua: cannot find transaction to answer\n";
constexpr const char* kNoSubscribeTrace = "sipua: cannot find transaction to answer";

bool lacks_request(const osip_transaction_t* transaction, const char* trace) {
  if (transaction != nullptr && transaction->orig_request != nullptr) return false;
  SIPUA_TRACE(trace_error, "%s", trace);
  return true;
}

}  // namespace

int _sipua_answer_invite_123456xx(sipua_call* call, sipua_dialog* dialog, int status, osip_message_t** out, int send) {
  if (out != nullptr) *out = nullptr;
  osip_transaction_t* invite = sipua_find_last_inc_invite(call, dialog);
  if (lacks_request(invite, kNoInviteTrace)) return SIPUA_NOTFOUND;
  if (status >= 200 && status < 300 && dialog != nullptr && dialog->dialog == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: cannot answer this closed transaction\n");
    return SIPUA_WRONG_STATE;
  }
  if (already_answered(invite)) {
    SIPUA_TRACE(trace_error, "sipua: transaction already answered\n");
    return SIPUA_WRONG_STATE;
  }
  osip_message_t* answer = nullptr;
  int result = _sipua_build_response_default(&answer, sip_dialog_of(dialog), status, invite->orig_request);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "ERROR: Could not create response for invite\n");
    return result;
  }
  if (establishes_dialog(status)) {
    result = complete_answer_that_establish_a_dialog(answer, invite->orig_request);
    if (result != 0) {
      osip_message_free(answer);
      return result;
    }
  }
  if (send != 1) {
    if (out == nullptr) {
      osip_message_free(answer);
      return SIPUA_BADPARAMETER;
    }
    *out = answer;
    return SIPUA_OK;
  }
  // A 2xx is kept for resending before it goes out; one that cannot be kept or queued is not sent at all.
  const bool kept = status >= 200 && status < 300 && dialog != nullptr;
  if (kept) {
    result = sipua_dialog_set_200ok(dialog, answer);
    if (result != 0) {
      osip_message_free(answer);
      return result;
    }
  }
  result = _sipua_queue_answer(invite, answer);
  if (kept && result == 0) osip_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
  // The dialog resends a kept 2xx until it is acknowledged: one that never went out must not.
  if (kept && result != 0) sipua_dialog_forget_200ok(dialog);
  return result;
}

int _sipua_answer_subscribe_1xx(osip_transaction_t* subscribe, sipua_dialog** dialogs, sipua_dialog* dialog,
                                int status) {
  if (lacks_request(subscribe, kNoSubscribeTrace)) return SIPUA_NOTFOUND;
  osip_message_t* answer = nullptr;
  int result = build_subscribe_answer(&answer, subscribe, dialog, status);
  if (result != 0) return result;
  if (status > 100) {
    // A half-built answer is never sent: without its Contact the watcher could not reach the dialog.
    result = complete_answer_that_establish_a_dialog(answer, subscribe->orig_request);
    if (result != 0) {
      osip_message_free(answer);
      return result;
    }
    if (dialog == nullptr) {
      sipua_dialog* created = nullptr;
      result = sipua_dialog_init_as_uas(&created, subscribe->orig_request, answer);
      if (result == 0) {
        link_first(*dialogs, created);
      } else {
        SIPUA_TRACE(trace_error, "sipua: cannot create dialog!\n");
      }
    }
  }
  int queued = _sipua_queue_answer(subscribe, answer);
  return result != 0 ? result : queued;
}

int _sipua_answer_subscribe_3456xx(osip_transaction_t* subscribe, sipua_dialog* dialog, int status) {
  if (lacks_request(subscribe, kNoSubscribeTrace)) return SIPUA_NOTFOUND;
  osip_message_t* answer = nullptr;
  int result = build_subscribe_answer(&answer, subscribe, dialog, status);
  if (result != 0) return result;
  return _sipua_queue_answer(subscribe, answer);
}

}  // namespace sipua
