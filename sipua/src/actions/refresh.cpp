// Timed actions: registration refreshes, and the timer-driven form of the default action.
#include <algorithm>
#include <optional>

#include "actions/actions.h"
#include "call/call_api.h"
#include "core/clock.h"
#include "core/refresh_timing.h"
#include "core/sipua_internal.h"
#include "register/registration.h"
#include "subscribe/subscribe.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Walks the stack's calls, registrations and subscriptions on a timer and sends again what was
// challenged, redirected or has grown old. Each refresh has a due second computed by one function
// and used twice: by the pass that sends, and by the wait calculation that tells how long a timer
// may sleep. The default action takes call requests first, then presence, challenged registrations
// and last the refreshes. The entry points assert global_lock, because the walks follow the shared
// lists in sipua_ctx.
constexpr time_t kLongestRefresh = 900;
constexpr time_t kUnansweredRefresh = 120;
constexpr time_t kRecentSeconds = 120;
constexpr int kMaxTimedResends = 3;

// A transaction without a response yet counts the same as one that was refused.
bool answered_2xx(const osip_transaction_t* transaction) {
  const osip_message_t* answer = transaction->last_response;
  return answer != nullptr && MSG_IS_STATUS_2XX(answer);
}

// Registrations the automatic refresh keeps up: those with a period whose credentials were not refused.
bool refreshed_automatically(const sipua_reg* registration) {
  // The last_tr test must pass before refresh_due_at is called, which reads that transaction
  // unchecked.
  return registration->rid > 0 && registration->last_tr != nullptr && registration->reg_period != 0 &&
         !credentials_refused(registration);
}

// The second (stack clock) from which the newest REGISTER is older than the longest refresh, than the period less
// the margin, or, unanswered with a 2xx, than the unanswered refresh.
time_t refresh_due_at(const sipua_reg* registration) {
  // With a newest REGISTER born at second 1000 and a period long enough for the cap of 900, the
  // result is 1901 after a 2xx and 1121 without one. The added second makes the age exceed the
  // threshold instead of only reaching it.
  time_t threshold = std::min<time_t>(kLongestRefresh, registration->reg_period - kRefreshMargin);
  if (!answered_2xx(registration->last_tr)) threshold = std::min(threshold, kUnansweredRefresh);
  return registration->last_tr->birth_time + threshold + 1;
}

// Visits each confirmed dialog of a subscription with a period, with the second its refresh falls due.
template <typename Visit>
void for_each_refreshed_dialog(Visit visit) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_subscribe *subscription = sipua_ctx.subscriptions, *next = nullptr; subscription != nullptr;
       subscription = next) {
    // Read before the visits, so the step to the next subscription does not depend on this one's
    // link afterwards. The inner walk does read dialog->next after a visit, so a visitor must
    // leave the dialog in its list.
    next = subscription->next;
    if (subscription->period == 0) continue;
    for (sipua_dialog* dialog = subscription->dialogs; dialog != nullptr; dialog = dialog->next) {
      if (dialog->dialog == nullptr || dialog->did <= 0) continue;
      if (std::optional<time_t> due = sipua_subscribe_refresh_due_at(subscription, dialog))
        visit(subscription, dialog, *due);
    }
  }
}

// Needs a transaction with a response; callers test recently_answered first, which guarantees one.
bool challenged(const osip_transaction_t* transaction) {
  int status = transaction->last_response->status_code;
  return status == 401 || status == 407;
}

// A challenged or redirected call request is resent while its counter allows.
void act_on_call_request(sipua_call* call, sipua_dialog* dialog, osip_transaction_t* transaction, int* counter,
                         time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // This test also protects the status checks below, which read last_response directly.
  if (transaction == nullptr || !recently_answered(transaction, now)) return;
  if (challenged(transaction)) {
    if (*counter >= kMaxTimedResends) return;
    if (_sipua_call_retry_request(call, dialog, transaction) != 0)
      SIPUA_TRACE(trace_error, "sipua: could not clone msg for authentication\n");
    // Counted even when the resend failed, so a request that cannot be built is given up after
    // three passes. Counters 0, 1 and 2 allow a try; 3 does not.
    ++*counter;
  } else if (MSG_IS_STATUS_3XX(transaction->last_response)) {
    if (_sipua_call_retry_request(call, dialog, transaction) != 0)
      SIPUA_TRACE(trace_error, "sipua: could not clone msg for redirection\n");
  }
}

void act_on_calls(time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_call *call = sipua_ctx.calls, *next = nullptr; call != nullptr; call = next) {
    next = call->next;
    // Until the first dialog record has a SIP dialog, the request belongs to the call as a whole,
    // so the call's own transaction and retry counter are used. The dialog passed on may be null
    // here.
    if (call->dialogs == nullptr || call->dialogs->dialog == nullptr) {
      act_on_call_request(call, call->dialogs, call->out_tr, &call->retry, now);
      continue;
    }
    for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
      if (dialog->dialog == nullptr) continue;
      auto* newest = static_cast<osip_transaction_t*>(osip_list_get(dialog->out_trs, 0));
      // A dialog with no outgoing transaction of its own falls back to the one that set up the
      // call, but still counts on its own retry counter.
      act_on_call_request(call, dialog, newest != nullptr ? newest : call->out_tr, &dialog->retry, now);
    }
  }
}

void resend_challenged_registrations(time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_reg* registration = sipua_ctx.registrations; registration != nullptr; registration = registration->next) {
    osip_transaction_t* last = registration->last_tr;
    if (last == nullptr || !recently_answered(last, now) || !challenged(last)) continue;
    // Refused credentials end the resends even with tries left, since the same credentials would
    // be sent again.
    if (registration->retry >= kMaxTimedResends || credentials_refused(registration)) continue;
    ++registration->retry;
    sipua_register_send_register(registration->rid, nullptr);
  }
}

// Each refreshed dialog is refreshed once its newest SUBSCRIBE is old enough.
void refresh_subscriptions(time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for_each_refreshed_dialog([now](sipua_subscribe* subscription, sipua_dialog* dialog, time_t due) {
    // Run inside the walk, which holds the lock.
    global_lock.assert_held();
    // The due second itself already counts as due, which matches the wait calculation: a sleep
    // that ends exactly then finds work to do.
    if (now < due) return;
    osip_transaction_t* last = sipua_find_last_out_subscribe(subscription, dialog);
    if (_sipua_subscribe_automatic_refresh(subscription, dialog, last) != 0)
      SIPUA_TRACE(trace_error, "sipua: could not send subscribe for refresh\n");
  });
}

}  // namespace

// Accepts client transactions that are finished and younger than 120 seconds: an age of 119
// passes, 120 does not. The age limit keeps the timer from reviving old failures, and the two
// pointer checks let callers use the request and the response without testing them again.
bool recently_answered(const osip_transaction_t* transaction, time_t now) {
  int state = transaction->state;
  bool finished =
      state == ICT_COMPLETED || state == ICT_TERMINATED || state == NICT_COMPLETED || state == NICT_TERMINATED;
  return finished && transaction_age(transaction, now) < kRecentSeconds && transaction->orig_request != nullptr &&
         transaction->last_response != nullptr;
}

void sipua_automatic_refresh() {
  global_lock.assert_held();
  time_t now = sipua_now_seconds();
  refresh_subscriptions(now);
  for (sipua_reg* registration = sipua_ctx.registrations; registration != nullptr; registration = registration->next) {
    // The order of the two conditions matters: the first rules out a null last_tr before the
    // second reads it.
    if (refreshed_automatically(registration) && now >= refresh_due_at(registration))
      sipua_register_send_register(registration->rid, nullptr);
  }
}

// Gives -1 when there is nothing to refresh, 0 when something is already due, else the
// milliseconds until the earliest due second.
long long sipua_automatic_refresh_wait_ms() {
  global_lock.assert_held();
  std::optional<time_t> next;
  const auto consider = [&next](time_t due) { next = next ? std::min(*next, due) : due; };
  for (sipua_reg* registration = sipua_ctx.registrations; registration != nullptr; registration = registration->next) {
    if (refreshed_automatically(registration)) consider(refresh_due_at(registration));
  }
  for_each_refreshed_dialog([&consider](sipua_subscribe*, sipua_dialog*, time_t due) { consider(due); });
  if (!next) return -1;
  // The due second is widened to 64-bit microseconds before the subtraction. The rest is rounded
  // up: 500 microseconds left give (500 + 999) / 1000 = 1 ms, where rounding down would give 0 and
  // wake the caller before the second has come.
  long long left = *next * 1000000LL - sipua_now_microseconds();
  return left > 0 ? (left + 999) / 1000 : 0;
}

void sipua_automatic_action() {
  global_lock.assert_held();
  time_t now = sipua_now_seconds();
  act_on_calls(now);
  act_on_presence(now);
  resend_challenged_registrations(now);
  sipua_automatic_refresh();
}

}  // namespace sipua
