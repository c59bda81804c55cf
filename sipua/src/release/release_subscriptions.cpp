// The subscription release passes: finished transactions inside subscription dialogs, subscriptions never
// confirmed, and watchers whose time ran out.
#include "common/osip_list_range.h"
#include "core/clock.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "release/release.h"
#include "subscribe/subscribe.h"
#include "transaction/release_list.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Finished transactions inside a subscription dialog stay this long.
constexpr time_t kFinishedSeconds = 30;
// A subscription whose dialog was never confirmed is dropped this long after its SUBSCRIBE.
constexpr time_t kUnconfirmedSeconds = 64;
// A watcher whose time ran out stays this long, so its final NOTIFY can still go out.
constexpr time_t kLapsedSeconds = 32;

bool subscription_method(const osip_transaction_t* transaction) {
  const char* method = transaction->cseq != nullptr ? transaction->cseq->method : nullptr;
  return method != nullptr && (std::strcmp(method, "SUBSCRIBE") == 0 || std::strcmp(method, "NOTIFY") == 0);
}

// The newest SUBSCRIBE or NOTIFY of the list always stays; the first older transaction that is terminated and
// old enough leaves.
osip_transaction_t* finished_transaction(osip_list_t* transactions, state_t terminated, time_t now) {
  bool newest_passed = false;
  for (osip_transaction_t* transaction : elements_of<osip_transaction_t>(transactions)) {
    if (newest_passed && transaction->state == terminated && transaction_age(transaction, now) > kFinishedSeconds)
      return transaction;
    if (subscription_method(transaction)) newest_passed = true;
  }
  return nullptr;
}

void release_finished(osip_list_t* transactions, state_t terminated, time_t now, const char* trace, int did)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_transaction_t* finished = finished_transaction(transactions, terminated, now);
  if (finished == nullptr) return;
  remove_from_list(transactions, finished);
  SIPUA_TRACE(trace_info, trace, did);
  release_later(finished);
}

void release_in_dialogs(sipua_dialog* dialogs) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_dialog* dialog = dialogs; dialog != nullptr; dialog = dialog->next)
    sipua_release_finished_transactions_for_subscription(dialog);
}

bool never_confirmed(const sipua_subscribe* subscription, time_t now) {
  const sipua_dialog* dialog = subscription->dialogs;
  bool confirmed = dialog != nullptr && dialog->dialog != nullptr && dialog->dialog->state != DIALOG_EARLY;
  return !confirmed && subscription->out_tr != nullptr &&
         transaction_age(subscription->out_tr, now) > kUnconfirmedSeconds;
}

}  // namespace

int sipua_release_finished_transactions_for_subscription(sipua_dialog* dialog) {
  if (dialog == nullptr) return SIPUA_UNDEFINED_ERROR;
  time_t now = sipua_now_seconds();
  release_finished(dialog->inc_trs, NIST_TERMINATED, now, "sipua: releaase non-INVITE server transaction (did=%i)\n",
                   dialog->did);
  release_finished(dialog->out_trs, NICT_TERMINATED, now, "sipua: release non INVITE client transaction (did=%i)\n",
                   dialog->did);
  return SIPUA_OK;
}

void sipua_release_terminated_subscriptions() {
  time_t now = sipua_now_seconds();
  for (sipua_subscribe* subscription = sipua_ctx.subscriptions; subscription != nullptr;
       subscription = subscription->next) {
    release_in_dialogs(subscription->dialogs);
    if (!never_confirmed(subscription, now)) continue;
    sipua_subscribe_release(subscription);
    __sipua_wakeup();
    return;
  }
}

void sipua_release_terminated_in_subscriptions() {
  time_t now = sipua_now_seconds();
  for (sipua_notify *subscription = sipua_ctx.in_subscriptions, *next = nullptr; subscription != nullptr;
       subscription = next) {
    next = subscription->next;
    release_in_dialogs(subscription->dialogs);
    if (now - subscription->expires_at > kLapsedSeconds) sipua_notify_release(subscription);
  }
}

}  // namespace sipua
