// Answers to an incoming SUBSCRIBE, built and handed to their server transaction, and the queueing of any answer.
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "response/response_builders.h"
#include "transaction/transaction_index.h"

namespace sipua {

namespace {

osip_dialog* sip_dialog_of(const sipua_dialog* dialog) { return dialog != nullptr ? dialog->dialog : nullptr; }

}  // namespace

int queue_answer(osip_transaction_t* transaction, osip_message_t* answer) {
  message_ptr owned(answer);
  osip_event_t* event = osip_new_outgoing_sipmessage(answer);
  if (event == nullptr) return SIPUA_NOMEM;
  event->transactionid = transaction->transactionid;
  // libosip2 reports success also when its queue could not grow; only a longer queue shows the event was taken.
  int queued_before = osip_fifo_size(transaction->transactionff);
  transaction_add_event(transaction, event);
  if (osip_fifo_size(transaction->transactionff) == queued_before) {
    osip_free(event);
    return SIPUA_NOMEM;
  }
  // The transaction owns the event (and the answer in it) from here; its machine frees both.
  static_cast<void>(owned.release());  // owned by what it was handed to above
  wakeup_for_indexed_work();
  return SIPUA_OK;
}

namespace {

int build_subscribe_answer(osip_message_t** answer, osip_transaction_t* subscribe, sipua_dialog* dialog, int status)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int result = _sipua_build_response_default(answer, sip_dialog_of(dialog), status, subscribe->orig_request);
  if (result != 0) SIPUA_TRACE(trace_error, "ERROR: Could not create response for subscribe\n");
  return result;
}

constexpr const char* kNoSubscribeTrace = "sipua: cannot find transaction to answer";

bool lacks_request(const osip_transaction_t* transaction, const char* trace) {
  if (transaction != nullptr && transaction->orig_request != nullptr) return false;
  SIPUA_TRACE(trace_error, "%s", trace);
  return true;
}

}  // namespace

int answer_subscribe_1xx(osip_transaction_t* subscribe, sipua_dialog** dialogs, sipua_dialog* dialog, int status) {
  if (lacks_request(subscribe, kNoSubscribeTrace)) return SIPUA_NOTFOUND;
  osip_message_t* built = nullptr;
  int result = build_subscribe_answer(&built, subscribe, dialog, status);
  if (result != 0) return result;
  message_ptr answer(built);
  if (status > 100) {
    // A half-built answer is never sent: without its Contact the watcher could not reach the dialog.
    result = complete_answer_that_establish_a_dialog(built, subscribe->orig_request);
    if (result != 0) return result;
    if (dialog == nullptr) {
      sipua_dialog* created = nullptr;
      result = sipua_dialog_init_as_uas(&created, subscribe->orig_request, built);
      if (result == 0) {
        link_first(*dialogs, created);
      } else {
        SIPUA_TRACE(trace_error, "sipua: cannot create dialog!\n");
      }
    }
  }
  int queued = queue_answer(subscribe, answer.release());
  return result != 0 ? result : queued;
}

int answer_subscribe_3456xx(osip_transaction_t* subscribe, sipua_dialog* dialog, int status) {
  if (lacks_request(subscribe, kNoSubscribeTrace)) return SIPUA_NOTFOUND;
  osip_message_t* answer = nullptr;
  int result = build_subscribe_answer(&answer, subscribe, dialog, status);
  if (result != 0) return result;
  return queue_answer(subscribe, answer);
}

}  // namespace sipua
