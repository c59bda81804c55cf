// The id pass over the call and subscription lists: calls, subscriptions both ways and their dialog records share one
// counter.
#include "core/id_pass.h"

#include "call/call.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "subscribe/subscribe.h"

namespace sipua {

namespace {

constexpr int kLastId = 100000;

int next_id = 1;
// Once the counter has wrapped, values of records still alive are passed over.
bool wrapped = false;

bool dialog_id_in_use(const sipua_dialog* dialogs, int id) {
  for (const sipua_dialog* dialog = dialogs; dialog != nullptr; dialog = dialog->next) {
    if (dialog->did == id) return true;
  }
  return false;
}

bool id_in_use(int id) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    if (call->cid == id || dialog_id_in_use(call->dialogs, id)) return true;
  }
  for (sipua_subscribe* subscription = sipua_ctx.subscriptions; subscription != nullptr;
       subscription = subscription->next) {
    if (subscription->sid == id || dialog_id_in_use(subscription->dialogs, id)) return true;
  }
  for (sipua_notify* subscription = sipua_ctx.in_subscriptions; subscription != nullptr;
       subscription = subscription->next) {
    if (subscription->nid == id || dialog_id_in_use(subscription->dialogs, id)) return true;
  }
  return false;
}

int take_id() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  while (wrapped && id_in_use(next_id)) ++next_id;
  return next_id++;
}

void number_dialogs(sipua_dialog* dialogs) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_dialog* dialog = dialogs; dialog != nullptr; dialog = dialog->next) {
    if (dialog->dialog == nullptr) {
      dialog->did = -1;
    } else if (dialog->did <= 0) {
      dialog->did = take_id();
    }
  }
}

}  // namespace

void sipua_update() {
  if (next_id > kLastId) {
    next_id = 1;
    wrapped = true;
  }
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    if (call->cid <= 0) call->cid = take_id();
    number_dialogs(call->dialogs);
  }
  for (sipua_subscribe* subscription = sipua_ctx.subscriptions; subscription != nullptr;
       subscription = subscription->next) {
    if (subscription->sid <= 0) subscription->sid = take_id();
    number_dialogs(subscription->dialogs);
  }
  for (sipua_notify* subscription = sipua_ctx.in_subscriptions; subscription != nullptr;
       subscription = subscription->next) {
    if (subscription->nid <= 0) subscription->nid = take_id();
    number_dialogs(subscription->dialogs);
  }
}

}  // namespace sipua
