// What the answer callbacks share: their trace line, answer classes and the dialogs they make from answers.
#include <cstring>

#include "callbacks/callbacks.h"
#include "core/id_pass.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "dialog/call_dialog_index.h"
#include "notify/notify.h"
#include "subscribe/subscribe.h"

namespace sipua {

// Turns an answer into its trace line, method test and class event, and finds, makes or replaces
// the dialog it belongs to. A SUBSCRIBE answer is first matched by tag against the early dialogs
// of its subscription; when no dialog is known, establish_caller_dialog makes one in the list that
// dialogs_of picks. Both leave the result in owner->dialog, which later steps read.
void trace_callback(trace_level level, const char* name, const osip_transaction_t* transaction) {
  SIPUA_TRACE(level, "%s (id=%i)\r\n", name, transaction->transactionid);
}

bool answers(const osip_message_t* answer, const char* method) {
  return answer->cseq != nullptr && answer->cseq->method != nullptr && std::strcmp(answer->cseq->method, method) == 0;
}

// Integer division picks the class: 200 adds 0, 302 adds 1 and 486 adds 2 (486 / 100 - 2). The
// event types for 3xx to 6xx must therefore follow the 2xx one in that order, without gaps.
int event_for_class(int type_for_2xx, const osip_message_t* answer) {
  return type_for_2xx + answer->status_code / 100 - 2;
}

sipua_dialog** dialogs_of(jinfo* owner) {
  if (owner->call != nullptr) return &owner->call->dialogs;
  if (owner->subscription != nullptr) return &owner->subscription->dialogs;
  if (owner->in_subscription != nullptr) return &owner->in_subscription->dialogs;
  return nullptr;
}

// An answer without a To tag matches nothing. A hit also sets owner->dialog, which cb_rcv1xx reads
// instead of the result.
sipua_dialog* find_early_subscription_dialog(jinfo* owner, osip_message_t* answer) {
  const char* tag = tag_value(answer->to);
  if (owner->subscription == nullptr || !answers(answer, "SUBSCRIBE") || tag == nullptr) return nullptr;
  for (sipua_dialog* dialog = owner->subscription->dialogs; dialog != nullptr; dialog = dialog->next) {
    if (dialog->dialog != nullptr && dialog->dialog->remote_tag != nullptr &&
        std::strcmp(dialog->dialog->remote_tag, tag) == 0) {
      SIPUA_TRACE(trace_info, "sipua: found established early dialog for this subscribe\n");
      owner->dialog = dialog;
      return dialog;
    }
  }
  return nullptr;
}

sipua_dialog* establish_caller_dialog(jinfo* owner, osip_transaction_t* transaction, osip_message_t* answer) {
  sipua_dialog** dialogs = dialogs_of(owner);
  // An owner without call or subscription records has no list to hold a dialog, so none is made.
  if (dialogs == nullptr) return nullptr;
  sipua_dialog* dialog = nullptr;
  if (sipua_dialog_init_as_uac(&dialog, answer) != 0) {
    SIPUA_TRACE(trace_error, "sipua: cannot establish a dialog\n");
    return nullptr;
  }
  link_first(*dialogs, dialog);
  if (owner->call != nullptr) index_call_dialog(owner->call, dialog);
  await_id_pass(owner);
  owner->dialog = dialog;
  sipua_update();
  osip_transaction_set_your_instance(transaction, owner);
  return dialog;
}

// The replacement is built before the old dialog is freed, so an answer that makes no dialog
// leaves the old one in use.
osip_dialog* replace_dialog_from(sipua_dialog* dialog, osip_message_t* answer) {
  osip_dialog* replacement = nullptr;
  if (osip_dialog_init_as_uac(&replacement, answer) != 0) {
    SIPUA_TRACE(trace_error, "Cannot replace the dialog.\r\n");
    return nullptr;
  }
  osip_dialog_free(dialog->dialog);
  dialog->dialog = replacement;
  reindex_call_dialog(dialog);
  return replacement;
}

int sipua_delete_early_dialog(sipua_dialog* dialog) {
  if (dialog == nullptr) return SIPUA_BADPARAMETER;
  // A dialog past the early state, such as a confirmed one, stays untouched and still gives
  // SIPUA_OK.
  if (dialog->dialog != nullptr && dialog->dialog->state == DIALOG_EARLY) {
    sipua_dialog_close(dialog);
    sipua_update();
    sipua_dialog_set_state(dialog, PROGRESS_CLOSED);
  }
  return SIPUA_OK;
}

}  // namespace sipua
