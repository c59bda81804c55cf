// The request dispatcher: every request that no server transaction took starts here.
#include "incoming/dispatch.h"

#include <cstring>

#include "auth/authorization.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "dialog/call_dialog_index.h"
#include "incoming/incoming_subscriptions.h"
#include "incoming/options_by_rule.h"
#include "response/response_builders.h"
#include "transaction/transaction_index.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

constexpr char kMessagesWaiting[] = "Messages-Waiting:";
constexpr char kRetryAfterSeconds[] = "10";

// The server transaction holding the queued request; null when none could be made (the event is then freed).
osip_transaction_t* open_server_transaction(osip_event_t* event, int socket) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_fsm_type_t kind = MSG_IS_INVITE(event->sip) ? IST : NIST;
  osip_transaction_t* transaction = nullptr;
  if (_sipua_transaction_init(&transaction, kind, sipua_ctx.fixed.osip, event->sip) != 0) {
    free_event(event);
    return nullptr;
  }
  osip_transaction_set_in_socket(transaction, socket);
  osip_transaction_set_out_socket(transaction, socket);
  event->transactionid = transaction->transactionid;
  osip_transaction_set_your_instance(transaction, nullptr);
  // The transaction owns the event and the request in it from here; freeing the transaction frees both.
  transaction_add_event(transaction, event);
  return transaction;
}

// The first dialog in the order of the lists (calls newest first, each call's dialogs newest first) that matches.
call_dialog first_matching_in_lists(osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
      if (dialog->dialog != nullptr && osip_dialog_match_as_uas(dialog->dialog, request) == 0) return {call, dialog};
    }
  }
  return {nullptr, nullptr};
}

// A request's dialog has its Call-ID: the index names the one candidate at once; several (a forked call, or both ends
// of a call to oneself) are matched in list order as before.
call_dialog find_call_dialog(osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  std::string call_id = call_id_text(request);
  call_dialog only{nullptr, nullptr};
  size_t candidates = call_dialogs_with_call_id(call_id, &only);
  if (candidates > 1) return first_matching_in_lists(request);
  if (candidates == 1 && only.dialog->dialog != nullptr && is_linked(sipua_ctx.calls, only.call) &&
      osip_dialog_match_as_uas(only.dialog->dialog, request) == 0)
    return only;
  return {nullptr, nullptr};
}

// False when the request goes no further: a retransmission the transaction layer missed is dropped, an older
// request refused.
bool passes_cseq_check(sipua_dialog* dialog, osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_message_t* request = event->sip;
  if (transaction == nullptr || request->cseq == nullptr || request->cseq->number == nullptr) return true;
  if (MSG_IS_BYE(request) || dialog->dialog->remote_cseq <= 0) return true;
  int number = cseq_number(request->cseq);
  if (number == dialog->dialog->remote_cseq) {
    SIPUA_TRACE(trace_info, "sipua: receive a request with same cseq??\n");
    free_transaction(transaction);
    return false;
  }
  if (number < dialog->dialog->remote_cseq) {
    release_later(transaction);
    sipua_send_default_answer(dialog, transaction, event, 500, nullptr);
    return false;
  }
  return true;
}

bool send_trying(osip_transaction_t* transaction, osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (answer_with_dialog_tags(nullptr, transaction, request, 100) == 0) return true;
  free_transaction(transaction);
  return false;
}

void refuse(osip_transaction_t* transaction, osip_event_t* event, int status) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  release_later(transaction);
  sipua_send_default_answer(nullptr, transaction, event, status, nullptr);
}

void hand_to_application(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  release_later(transaction);
  wakeup_for_indexed_work();
}

bool announces_waiting_messages(osip_message_t* notify) {
  osip_body_t* body = nullptr;
  if (osip_message_get_body(notify, 0, &body) < 0 || body == nullptr || body->body == nullptr) return false;
  return memmem(body->body, body->length, kMessagesWaiting, strlen(kMessagesWaiting)) != nullptr;
}

bool asks_check_sync(osip_message_t* notify) {
  osip_header_t* header = nullptr;
  for (int position = osip_message_header_get_byname(notify, "event", 0, &header); position >= 0;
       position = osip_message_header_get_byname(notify, "event", position + 1, &header)) {
    if (header->hvalue != nullptr && strcmp(header->hvalue, "check-sync") == 0) return true;
  }
  return false;
}

void process_outside_dialogs(osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_message_t* request = event->sip;
  if (MSG_IS_ACK(request)) {
    free_event(event);
  } else if (MSG_IS_INFO(request) || MSG_IS_BYE(request)) {
    refuse(transaction, event, 481);
  } else if (MSG_IS_INVITE(request)) {
    sipua_process_new_invite(transaction, event);
  } else if (!sipua_process_subscription_request(transaction, event)) {
    hand_to_application(transaction);
  }
}

// Above the bound a flood would hold memory without end.
bool over_transaction_bound() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  return live_transaction_count() >= sipua_ctx.live_transactions;
}

// 503 sent at once, without a transaction to keep (RFC 3261 21.5.4: the peer may try again after Retry-After).
void refuse_without_transaction(osip_event_t* event, int socket) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_message_t* answer = nullptr;
  if (_sipua_build_response_default(&answer, nullptr, 503, event->sip) == 0) {
    message_ptr owned(answer);
    osip_message_set_header(answer, "Retry-After", kRetryAfterSeconds);
    osip_message_set_content_length(answer, "0");
    send_message(nullptr, answer, nullptr, 0, socket);
  }
  free_event(event);
}

// An OPTIONS outside every dialog that the application's rule answers needs no transaction.
bool answered_without_transaction(osip_event_t* event, bool outside_call_dialogs, int socket)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  return MSG_IS_OPTIONS(event->sip) && outside_call_dialogs && !in_subscription_dialog(event->sip) &&
         answer_options_without_transaction(event, socket);
}

}  // namespace

// Message-waiting NOTIFYs come without subscription; the application hears every unsolicited one, so the answer is
// not the stack's default one, which would keep it from the application.
void answer_unsolicited_notify(osip_transaction_t* transaction, osip_event_t* event) {
  release_later(transaction);
  bool expected = announces_waiting_messages(event->sip) || asks_check_sync(event->sip);
  answer_with_dialog_tags(nullptr, transaction, event->sip, expected ? 200 : 481);
}

void sipua_process_newrequest(osip_event_t* event, int socket) {
  osip_message_t* request = event->sip;
  if (!MSG_IS_REQUEST(request)) {
    free_event(event);
    return;
  }
  call_dialog found = find_call_dialog(request);
  bool new_outside_dialogs = found.dialog == nullptr && !MSG_IS_ACK(request) && !MSG_IS_CANCEL(request);
  if (new_outside_dialogs && over_transaction_bound()) {
    SIPUA_TRACE(trace_warning, "sipua: too many live transactions - request refused with 503\n");
    refuse_without_transaction(event, socket);
    return;
  }
  if (answered_without_transaction(event, found.dialog == nullptr, socket)) return;
  osip_transaction_t* transaction = nullptr;
  if (!MSG_IS_ACK(request)) {
    transaction = open_server_transaction(event, socket);
    if (transaction == nullptr) return;
  }
  if (MSG_IS_CANCEL(request)) {
    sipua_process_cancel(transaction, event);
    return;
  }
  if (found.dialog != nullptr && !passes_cseq_check(found.dialog, transaction, event)) return;
  if (MSG_IS_INVITE(request) && !send_trying(transaction, request)) return;
  if (found.dialog != nullptr)
    sipua_process_in_call_dialog(found.call, found.dialog, transaction, event);
  else
    process_outside_dialogs(transaction, event);
}

}  // namespace sipua
