// Requests inside a call dialog: re-INVITE checks, BYE, ACK and the requests the application answers.
#include "call/call_lookup.h"
#include "core/id_pass.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"
#include "incoming/dispatch.h"
#include "transaction/transaction_index.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Looks in both directions: a BYE received from the peer counts as much as one sent to it.
bool has_bye(sipua_dialog* dialog) {
  return newest_with_method(dialog->inc_trs, "BYE") != nullptr || newest_with_method(dialog->out_trs, "BYE") != nullptr;
}

// The end states are parameters because server and client INVITE transactions name them
// differently. No INVITE at all counts as finished, so a null gives false.
bool unfinished(const osip_transaction_t* invite, state_t completed, state_t terminated) {
  return invite != nullptr && invite->state != completed && invite->state != terminated;
}

// The transaction joins no dialog list; the release list takes it, and the queued answer still
// goes out on it.
void refuse(sipua_dialog* dialog, osip_transaction_t* transaction, osip_event_t* event, int status, const char* reason)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  release_later(transaction);
  sipua_send_default_answer(dialog, transaction, event, status, reason);
}

void process_invite_in_dialog(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction,
                              osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // An earlier INVITE from the peer still in progress gives 500, one of our own gives 491, which
  // tells the peer that both sides sent an INVITE at once. The incoming side is tested first, so
  // 500 wins if both apply.
  if (unfinished(sipua_find_last_inc_invite(call, dialog), IST_COMPLETED, IST_TERMINATED)) {
    refuse(dialog, transaction, event, 500, "Retry Later");
  } else if (unfinished(sipua_find_last_out_invite(call, dialog), ICT_COMPLETED, ICT_TERMINATED)) {
    refuse(dialog, transaction, event, 491, nullptr);
  } else {
    // Only an accepted re-INVITE reaches this, so a refused one cannot change the dialog's route
    // set.
    osip_dialog_update_route_set_as_uas(dialog->dialog, event->sip);
    sipua_process_reinvite(call, dialog, transaction);
  }
}

void process_bye_in_dialog(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction, osip_event_t* event)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  const char* to_tag = tag_value(event->sip->to);
  // An empty tag is treated like a missing one.
  if (to_tag == nullptr || to_tag[0] == '\0') {
    SIPUA_TRACE(trace_warning, "Uncompliant user agent: missing a tag in To of incoming BYE\n");
    refuse(dialog, transaction, event, 481, "Missing tags in BYE");
  } else if (newest_with_method(dialog->inc_trs, "BYE") != nullptr) {
    // Only received BYEs are looked at here. When our own BYE crosses the peer's, the peer's is
    // still processed and gets its 200.
    refuse(dialog, transaction, event, 500, "Call Already Terminated");
  } else {
    sipua_process_bye(call, dialog, transaction, event);
  }
}

}  // namespace

void sipua_process_in_call_dialog(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction,
                                  osip_event_t* event) {
  osip_message_t* request = event->sip;
  // Comes before all other steps because they need a transaction to answer or release, and an ACK
  // has none. It also repeats the CSeq number of its INVITE, so it has nothing new for the dialog.
  if (MSG_IS_ACK(request)) {
    sipua_process_ack(call, dialog, event);
    return;
  }
  // A BYE passes this check and is judged in process_bye_in_dialog, which tells a repeated BYE
  // from one that crosses ours.
  if (!MSG_IS_BYE(request) && has_bye(dialog)) {
    refuse(dialog, transaction, event, 481, nullptr);
    return;
  }
  // Done before the checks for each method, so a request refused with 500 or 491 below still moves
  // the dialog's CSeq on.
  osip_dialog_update_osip_cseq_as_uas(dialog->dialog, request);
  if (MSG_IS_INVITE(request))
    process_invite_in_dialog(call, dialog, transaction, event);
  else if (MSG_IS_BYE(request))
    process_bye_in_dialog(call, dialog, transaction, event);
  else
    sipua_process_message_within_dialog(call, dialog, transaction);
}

void sipua_process_bye(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction, osip_event_t* event) {
  set_call_owner(transaction, call, nullptr);
  // If the answer cannot be built, the BYE is not listed and the dialog stays open, so has_bye
  // still finds nothing.
  if (answer_with_dialog_tags(dialog, transaction, event->sip, 200) != 0) {
    release_later(transaction);
    return;
  }
  // Once listed, has_bye sees this BYE: later requests in the dialog get 481 and a second BYE gets
  // 500.
  osip_list_add(dialog->inc_trs, transaction, 0);
  sipua_dialog_close(dialog);
  run_machines_with_work();
  // The application hears of the BYE itself first and of the end of the call second, both while
  // the dialog record is still at hand.
  report_call_event(SIPUA_CALL_MESSAGE_NEW, call, dialog, transaction);
  report_call_event(SIPUA_CALL_CLOSED, call, dialog, nullptr);
  sipua_update();
  wakeup_for_indexed_work();
}

void sipua_process_ack(sipua_call* call, sipua_dialog* dialog, osip_event_t* event) {
  // The ACK confirms the last 2xx, whose exchange the event carries with it.
  sipua_event* acknowledged =
      sipua_event_init_for_call(SIPUA_CALL_ACK, call, dialog, sipua_find_last_inc_invite(call, dialog));
  if (acknowledged != nullptr) {
    // The record may already hold an ACK; it is freed before the pointer is replaced. The message
    // then moves from the event to the record, and the null left behind keeps free_event from
    // freeing it a second time. Without a record the message stays with the event and is freed
    // there.
    if (acknowledged->ack != nullptr) osip_message_free(acknowledged->ack);
    acknowledged->ack = event->sip;
    event->sip = nullptr;
  }
  // The peer has confirmed the 2xx, so the resend count starts over and the stored 200 is dropped.
  dialog->resend_count = 0;
  sipua_dialog_forget_200ok(dialog);
  report_event(acknowledged);
  free_event(event);
}

void sipua_process_message_within_dialog(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction) {
  // No answer is queued here; the list and the owner record keep the transaction tied to its
  // dialog until the application answers.
  osip_list_add(dialog->inc_trs, transaction, 0);
  set_call_owner(transaction, call, dialog);
  wakeup_for_indexed_work();
}

}  // namespace sipua
