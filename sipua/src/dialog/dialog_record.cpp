// Dialog records: construction around a SIP dialog, the kept 200 OK, and release of their transactions.
#include <atomic>

#include "core/clock.h"
#include "core/id_pass.h"
#include "core/osip_alloc.h"
#include "core/sipua_internal.h"
#include "dialog/call_dialog_index.h"
#include "dialog/dialog.h"
#include "dialog/resend_schedule.h"
#include "transaction/release_list.h"

namespace sipua {

namespace {

// Set whenever a dialog keeps a 2xx; cleared, under the lock, by the resend pass that finds none.
std::atomic<bool> some_200ok_kept{false};

osip_list_t* new_transaction_list() { return osip_new<osip_list_t>(); }

// The transactions keep running in their machines until the release passes free them.
void release_transactions(osip_list_t* transactions) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (transactions == nullptr) return;
  while (!osip_list_eol(transactions, 0)) {
    auto* transaction = static_cast<osip_transaction_t*>(osip_list_get(transactions, 0));
    // Removal moves the next transaction to position 0, so the loop reads only that position until
    // the list ends.
    osip_list_remove(transactions, 0);
    release_later(transaction);
  }
  osip_free(transactions);
}

void free_record(sipua_dialog* record) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  forget_ids(record);
  unindex_call_dialog(record);
  release_transactions(record->inc_trs);
  release_transactions(record->out_trs);
  // This also takes the record out of the resend schedule, whose bare pointer would otherwise
  // outlive it.
  sipua_dialog_forget_200ok(record);
  if (record->kept_ack != nullptr) osip_message_free(record->kept_ack);
  // Null for a record that sipua_dialog_close closed earlier, so the SIP dialog is not freed
  // twice.
  osip_dialog_free(record->dialog);
  osip_free(record);
}

// Wraps a built SIP dialog in a new record; the dialog is freed when that fails.
int wrap(sipua_dialog** out, osip_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  auto* record = osip_new<sipua_dialog>();
  if (record == nullptr) {
    osip_dialog_free(dialog);
    return SIPUA_NOMEM;
  }
  record->did = -1;
  record->dialog = dialog;
  record->resend_at = sipua_now_seconds();
  record->inc_trs = new_transaction_list();
  record->out_trs = new_transaction_list();
  // free_record copes with either list missing and frees the SIP dialog too, so nothing is left to
  // release.
  if (record->inc_trs == nullptr || record->out_trs == nullptr) {
    free_record(record);
    return SIPUA_NOMEM;
  }
  *out = record;
  return SIPUA_OK;
}

}  // namespace

int sipua_dialog_init_as_uac(sipua_dialog** out, osip_message_t* message) {
  *out = nullptr;
  if (message == nullptr) return SIPUA_BADPARAMETER;
  osip_dialog* dialog = nullptr;
  int result = MSG_IS_RESPONSE(message) ? osip_dialog_init_as_uac(&dialog, message)
                                        : osip_dialog_init_as_uac_with_remote_request(&dialog, message, -1);
  if (result != 0) return result;
  return wrap(out, dialog);
}

int sipua_dialog_init_as_uas(sipua_dialog** out, osip_message_t* request, osip_message_t* answer) {
  *out = nullptr;
  osip_dialog* dialog = nullptr;
  int result = osip_dialog_init_as_uas(&dialog, request, answer);
  if (result != 0) return result;
  // The received request numbers only the peer's direction, so the count for our own requests gets
  // its start here.
  dialog->local_cseq = 1;
  return wrap(out, dialog);
}

int sipua_dialog_set_state(sipua_dialog* dialog, int state) {
  dialog->state = state;
  return state;
}

int sipua_dialog_set_200ok(sipua_dialog* dialog, osip_message_t* answer) {
  if (dialog == nullptr) return SIPUA_BADPARAMETER;
  message_ptr copy;
  // The copy comes first: when it fails, the earlier 2xx and its place in the schedule stay as
  // they were.
  int result = clone_message(answer, &copy);
  if (result != 0) return result;
  sipua_dialog_forget_200ok(dialog);
  dialog->kept_200ok = copy.release();
  // resend_due_answers reads this flag before it takes the lock and skips the resend pass while it
  // is false.
  some_200ok_kept = true;
  // With the clock at 100 this gives 101. The dialog does not enter the schedule here; that takes
  // a separate schedule_resend with its call.
  dialog->resend_at = sipua_now_seconds() + 1;
  dialog->resend_count = 0;
  return SIPUA_OK;
}

void sipua_dialog_forget_200ok(sipua_dialog* dialog) {
  unschedule_resend(dialog);
  osip_message_free(dialog->kept_200ok);
  dialog->kept_200ok = nullptr;
}

// The record outlives its SIP dialog: transaction lists and a kept 2xx stay until free_record, and
// code walking the dialogs must test the inner pointer for null.
void sipua_dialog_close(sipua_dialog* dialog) {
  unindex_call_dialog(dialog);
  osip_dialog_free(dialog->dialog);
  dialog->dialog = nullptr;
  await_id_pass(dialog);
}

bool sipua_dialogs_may_keep_200ok() { return some_200ok_kept; }

// A 2xx kept between the pass's search and this call would go unnoticed, so both need one hold of
// the lock.
void sipua_dialogs_keep_no_200ok() { some_200ok_kept = false; }

void sipua_dialog_free(sipua_dialog* dialog) {
  free_record(dialog);
  sipua_update();
}

}  // namespace sipua
