// INVITE: a new call from an INVITE outside dialogs, and the hand-over of a re-INVITE.
#include <utility>

#include "core/id_pass.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "events/events_for_records.h"
#include "incoming/dispatch.h"
#include "response/response_builders.h"
#include "transaction/transaction_index.h"

namespace sipua {

namespace {

// The 101 that opens the callee dialog, and that dialog; false (nothing left allocated) on failure.
bool open_callee_dialog(osip_message_t* invite, message_ptr* answer, sipua_dialog** dialog)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_message_t* built = nullptr;
  if (_sipua_build_response_default(&built, nullptr, 101, invite) != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot create dialog.");
    SIPUA_TRACE(trace_error, "ERROR: Could not create response for invite\n");
    return false;
  }
  message_ptr owned(built);
  osip_message_set_content_length(built, "0");
  if (complete_answer_that_establish_a_dialog(built, invite) != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot complete answer!\n");
    return false;
  }
  if (sipua_dialog_init_as_uas(dialog, invite, built) != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot create dialog!\n");
    return false;
  }
  *answer = std::move(owned);
  return true;
}

// A call that cannot be set up is refused at once rather than left ringing until the caller gives up.
void refuse_new_call(osip_transaction_t* transaction, osip_event_t* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  release_later(transaction);
  sipua_send_default_answer(nullptr, transaction, event, 500, nullptr);
}

}  // namespace

void sipua_process_new_invite(osip_transaction_t* transaction, osip_event_t* event) {
  osip_message_t* invite = event->sip;
  if (find_param(&invite->to->gen_params, "tag") != nullptr) {
    SIPUA_TRACE(trace_error, "ERROR: Existing To-Tag in new INVITE -> reject with 481\n");
    answer_with_dialog_tags(nullptr, transaction, invite, 481);
    release_later(transaction);
    return;
  }
  // The dialog comes first, so that no call record is ever listed without one.
  message_ptr ringing;
  sipua_dialog* dialog = nullptr;
  if (!open_callee_dialog(invite, &ringing, &dialog)) {
    refuse_new_call(transaction, event);
    return;
  }
  sipua_call* call = nullptr;
  if (sipua_call_init(&call) != 0) {
    sipua_dialog_free(dialog);
    refuse_new_call(transaction, event);
    return;
  }
  link_first(sipua_ctx.calls, call);
  sipua_call_link_dialog(call, dialog);
  set_call_owner(transaction, call, dialog);
  queue_answer(transaction, ringing.release());
  sipua_update();
  call->inc_tr = transaction;
  run_machines_with_work();
  if (transaction->orig_request != nullptr) report_call_event(SIPUA_CALL_INVITE, call, dialog, transaction);
  // Its answer went through the index: no walk of every machine.
  wakeup_for_indexed_work();
}

void sipua_process_reinvite(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction) {
  set_call_owner(transaction, call, dialog);
  osip_list_add(dialog->inc_trs, transaction, 0);
  run_machines_with_work();
  report_call_event(SIPUA_CALL_REINVITE, call, dialog, transaction);
}

}  // namespace sipua
