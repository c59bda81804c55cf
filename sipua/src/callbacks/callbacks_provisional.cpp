// Provisional answers to own requests: early dialogs, made and replaced for forked answers, and progress events.
#include <cstring>

#include "call/call_api.h"
#include "callbacks/callbacks.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"
#include "transport/transport.h"

namespace sipua {

namespace {

// A different To tag is another forked party: its early dialog takes the place of the old one.
void follow_dialog(sipua_dialog* dialog, osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  const char* tag = tag_value(answer->to);
  // An answer without a To tag is treated like another party's. If no dialog can be made from it,
  // the old dialog stays and the progress is still reported.
  if (tag == nullptr || std::strcmp(tag, dialog->dialog->remote_tag) != 0) {
    if (replace_dialog_from(dialog, answer) != nullptr)
      SIPUA_TRACE(trace_warning, "The dialog has been replaced with the new one from 1xx.\r\n");
  } else {
    osip_dialog_update_route_set_as_uac(dialog->dialog, answer);
  }
}

void report_progress(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_dialog* dialog = owner->dialog;
  // The event is reported while the state is PROGRESS_PROVISIONAL; the finer state follows it. A
  // 180 thus ends as PROGRESS_RINGING, while a 182 stays provisional.
  sipua_dialog_set_state(dialog, PROGRESS_PROVISIONAL);
  if (answers(answer, "INVITE")) {
    // 101 gives SIPUA_CALL_PROCEEDING; 180 and above, including 183, give SIPUA_CALL_RINGING.
    int type = answer->status_code < 180 ? SIPUA_CALL_PROCEEDING : SIPUA_CALL_RINGING;
    report_call_event(type, owner->call, dialog, transaction);
  } else {
    report_subscribe_event(SIPUA_SUBSCRIPTION_PROCEEDING, owner->subscription, dialog, transaction);
  }
  if (answer->status_code == 180) sipua_dialog_set_state(dialog, PROGRESS_RINGING);
  if (answer->status_code == 183) sipua_dialog_set_state(dialog, PROGRESS_SESSION_PROGRESS);
}

}  // namespace

void cb_rcv1xx(int, osip_transaction_t* transaction, osip_message_t* answer) {
  trace_callback(trace_detail_more, "cb_rcv1xx", transaction);
  udp_tl_learn_port_from_via(answer);
  jinfo* owner = owner_of(transaction);
  if (owner == nullptr) return;

  if (answers(answer, "OPTIONS")) {
    if (owner->call != nullptr) {
      report_call_event(SIPUA_CALL_MESSAGE_PROCEEDING, owner->call, owner->dialog, transaction);
      return;
    }
    SIPUA_TRACE(trace_detail_more, "cb_rcv1xx (id=%i) OPTIONS outside of any call\r\n", transaction->transactionid);
    report_event(sipua_event_init_for_message(SIPUA_MESSAGE_PROCEEDING, transaction));
    return;
  }
  bool invite = answers(answer, "INVITE");
  if (invite && owner->call != nullptr && owner->call->hangup != HANGUP_NONE) {
    // Nobody is on this call any more: its first provisional answer lets the CANCEL go.
    sipua_call_cancel_when_hung_up(owner->call);
    return;
  }
  // A 100 comes from the next hop and sets up no dialog in SIP, so it is reported before any
  // dialog is made; owner->dialog may still be null.
  if (invite && answer->status_code == 100) {
    report_call_event(SIPUA_CALL_PROCEEDING, owner->call, owner->dialog, transaction);
    return;
  }
  // This leaves INVITE and SUBSCRIBE answers above 100, on which report_progress relies when it
  // takes whatever is not an INVITE for a SUBSCRIBE.
  if (answer->status_code == 100 || !(invite || answers(answer, "SUBSCRIBE"))) return;

  // The search sets owner->dialog when it finds one, so the next test must read it again. Without
  // it, a subscription whose dialog exists already would get a second one.
  if (owner->dialog == nullptr) find_early_subscription_dialog(owner, answer);
  if (owner->dialog == nullptr) {
    // No dialog means no progress event, as report_progress needs one to hold the state.
    if (establish_caller_dialog(owner, transaction, answer) == nullptr) return;
  } else if (owner->dialog->dialog != nullptr) {
    follow_dialog(owner->dialog, answer);
  }
  report_progress(owner, transaction, answer);
}

}  // namespace sipua
