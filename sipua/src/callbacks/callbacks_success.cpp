// Final 2xx answers to own requests: registration periods, confirmed and replaced call dialogs, success events.
#include <strings.h>

#include <cstring>

#include "call/call_api.h"
#include "callbacks/callbacks.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"
#include "notify/notify.h"
#include "publish/publish.h"
#include "subscribe/subscribe.h"
#include "transport/transport.h"

namespace sipua {

namespace {

// A missing tag value still matches; a missing tag or another value is a second forked party.
bool answer_matches_dialog(osip_message_t* answer, const osip_dialog* dialog) {
  osip_generic_param_t* tag = answer->to != nullptr ? find_param(&answer->to->gen_params, "tag") : nullptr;
  if (tag == nullptr) return false;
  return tag->gvalue == nullptr || std::strcmp(tag->gvalue, dialog->remote_tag) == 0;
}

// The PRACKs sent in the early dialog used CSeq numbers the new dialog must not reuse.
void replace_with_forked_dialog(sipua_dialog* dialog, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_dialog* replacement = replace_dialog_from(dialog, answer);
  // When no dialog can be made, the old one and its min_cseq stay, and the caller still reports
  // the call as answered.
  if (replacement == nullptr) return;
  replacement->local_cseq += dialog->min_cseq;
  // Clearing it keeps a further replacement from adding the same numbers again.
  dialog->min_cseq = 0;
  SIPUA_TRACE(trace_warning, "The dialog has been replaced with the new one from 200ok.\r\n");
}

void cb_rcv2xx_4invite(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_dialog* dialog = owner->dialog;
  if (dialog == nullptr) dialog = establish_caller_dialog(owner, transaction, answer);
  // A dialog record without an oSIP dialog has nothing to confirm, so neither state nor event
  // follows.
  if (dialog == nullptr || dialog->dialog == nullptr) return;
  if (answer_matches_dialog(answer, dialog->dialog)) {
    osip_dialog_update_route_set_as_uac(dialog->dialog, answer);
    // Only the matching branch sets the state: a dialog that oSIP builds from a 2xx, as in the
    // other branch, is confirmed from the start.
    osip_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
  } else {
    replace_with_forked_dialog(dialog, answer);
  }
  sipua_dialog_set_state(dialog, PROGRESS_ANSWERED);
  report_call_event(SIPUA_CALL_ANSWERED, owner->call, dialog, transaction);
}

void cb_rcv2xx_4subscribe(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_subscribe* subscription = owner->subscription;
  if (subscription == nullptr) return;
  // The interval is taken before the dialog is looked for, so it follows the answer even when no
  // dialog can be established.
  _sipua_subscribe_set_refresh_interval(subscription, answer);
  // A dialog may exist though the owner does not point to it yet; the search by To tag keeps the
  // subscription from getting a second one for the same party.
  sipua_dialog* dialog = owner->dialog != nullptr ? owner->dialog : find_early_subscription_dialog(owner, answer);
  if (dialog != nullptr && dialog->dialog != nullptr) {
    osip_dialog_update_route_set_as_uac(dialog->dialog, answer);
    osip_dialog_set_state(dialog->dialog, DIALOG_CONFIRMED);
  } else if (dialog == nullptr) {
    // Reached only without any dialog record. A record whose oSIP dialog is missing skips both
    // branches and is still marked and reported as answered.
    dialog = establish_caller_dialog(owner, transaction, answer);
    if (dialog == nullptr) return;
  }
  sipua_dialog_set_state(dialog, PROGRESS_ANSWERED);
  report_subscribe_event(SIPUA_SUBSCRIPTION_ANSWERED, subscription, dialog, transaction);
}

bool reports_termination(osip_message_t* notify) {
  osip_header_t* state = nullptr;
  osip_message_header_get_byname(notify, "subscription-state", 0, &state);
  // Compares just the 10 letters of "terminated", in any case, so that parameters may follow:
  // "terminated;reason=timeout" matches, "active;expires=60" does not.
  return state != nullptr && state->hvalue != nullptr && strncasecmp(state->hvalue, "terminated", 10) == 0;
}

void notify_answered(jinfo* owner, osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_notify* subscription = owner->in_subscription;
  // The event names the subscription, so it must be reported before the release below.
  report_notify_event(SIPUA_NOTIFICATION_ANSWERED, subscription, owner->dialog, transaction);
  if (transaction->orig_request != nullptr && reports_termination(transaction->orig_request))
    sipua_notify_release(subscription);
}

void publication_answered(osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_pub* publication = nullptr;
  // A failed update is traced, but the application still gets its answered event; only
  // pub_answered, which needs the publication, is skipped.
  if (_sipua_pub_update(&publication, transaction, answer) != 0)
    SIPUA_TRACE(trace_error, "cb_rcv2xx (id=%i) No publication to update\r\n", transaction->transactionid);
  else
    pub_answered(publication, answer);
  report_event(sipua_event_init_for_message(SIPUA_MESSAGE_ANSWERED, transaction));
}

void request_answered(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // Any 2xx ends a series of retries, so the counters of the dialog, call and subscription start
  // again from 0 before the answer is handled by method.
  if (owner->dialog != nullptr) owner->dialog->retry = 0;
  if (owner->call != nullptr) owner->call->retry = 0;
  if (owner->subscription != nullptr) owner->subscription->retry = 0;
  if (answers(answer, "SUBSCRIBE")) {
    cb_rcv2xx_4subscribe(owner, transaction, answer);
    return;
  }
  // A NOTIFY whose owner has no in_subscription goes on to the general cases below.
  if (answers(answer, "NOTIFY") && owner->in_subscription != nullptr) {
    notify_answered(owner, transaction);
    return;
  }
  // The call was hung up before this answer came. The answered fork is ended instead of being
  // reported as SIPUA_CALL_ANSWERED, so this test must stay ahead of the plain INVITE case.
  if (answers(answer, "INVITE") && owner->call != nullptr && owner->call->hangup != HANGUP_NONE) {
    sipua_end_answered_fork(owner->call, answer);
  } else if (answers(answer, "INVITE")) {
    cb_rcv2xx_4invite(owner, transaction, answer);
  } else if (answers(answer, "BYE")) {
    // The dialog is closed before the event is reported; a BYE may be answered after the owner's
    // dialog is gone, hence the null test.
    if (owner->dialog != nullptr) sipua_dialog_set_state(owner->dialog, PROGRESS_CLOSED);
    report_call_event(SIPUA_CALL_MESSAGE_ANSWERED, owner->call, owner->dialog, transaction);
  } else if (owner->call != nullptr) {
    report_call_event(SIPUA_CALL_MESSAGE_ANSWERED, owner->call, owner->dialog, transaction);
  } else if (owner->subscription == nullptr && owner->in_subscription == nullptr) {
    report_event(sipua_event_init_for_message(SIPUA_MESSAGE_ANSWERED, transaction));
  }
}

}  // namespace

// The CSeq method decides the route. PUBLISH and REGISTER find their records through the
// transaction, so they come before the owner lookup; for other methods, an answer without an owner
// is only traced after its Via has been read.
void cb_rcv2xx(int, osip_transaction_t* transaction, osip_message_t* answer) {
  trace_callback(trace_detail_more, "cb_rcv2xx", transaction);
  udp_tl_learn_port_from_via(answer);
  if (answers(answer, "PUBLISH")) {
    publication_answered(transaction, answer);
  } else if (answers(answer, "REGISTER")) {
    registration_answered(transaction, answer);
  } else if (jinfo* owner = owner_of(transaction)) {
    request_answered(owner, transaction, answer);
  }
}

}  // namespace sipua
