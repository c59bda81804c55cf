// The timer-driven actions on presence requests: challenged SUBSCRIBEs and NOTIFYs resent with credentials, and
// publications refreshed before they run out or resent after a challenge, a refused entity tag or a short Expires.
#include "actions/actions.h"
#include "core/refresh_timing.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "publish/publish.h"
#include "subscribe/subscribe.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Checked against the same retry counters that the resends right after an answer raise, so both
// paths together stop at three.
constexpr int kMaxTimedResends = 3;
constexpr time_t kLongestPublication = 900;
constexpr time_t kUnansweredPublication = 120;

// Needs a last_response, so callers test recently_answered first.
int last_status(const osip_transaction_t* transaction) { return transaction->last_response->status_code; }

// A recent answer of 401 or 407 while the counter allows another resend.
bool resend_due(const osip_transaction_t* transaction, int counter, time_t now) {
  // The order matters: a null transaction or one without a recent answer must drop out before
  // last_status reads the response. With the counter at 2 a 401 is still resent, at 3 no longer.
  if (transaction == nullptr || counter >= kMaxTimedResends || !recently_answered(transaction, now)) return false;
  const int status = last_status(transaction);
  return status == 401 || status == 407;
}

// Until a SIP dialog exists, the subscription's own transaction and counter decide; after that
// each dialog is judged by its own last SUBSCRIBE and counter.
void act_on_subscriptions(time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_subscribe* subscription = sipua_ctx.subscriptions; subscription != nullptr;
       subscription = subscription->next) {
    if (subscription->dialogs == nullptr || subscription->dialogs->dialog == nullptr) {
      if (!resend_due(subscription->out_tr, subscription->retry, now)) continue;
      if (_sipua_subscribe_send_request_with_credential(subscription, nullptr, subscription->out_tr) != 0)
        SIPUA_TRACE(trace_error, "sipua: could not clone suscbribe for authentication\n");
      // Counted even when the send failed: the old 401 would otherwise look due on every pass
      // while it is recent.
      ++subscription->retry;
      continue;
    }
    for (sipua_dialog* dialog = subscription->dialogs; dialog != nullptr; dialog = dialog->next) {
      if (dialog->dialog == nullptr) continue;
      osip_transaction_t* last = sipua_find_last_out_subscribe(subscription, dialog);
      if (!resend_due(last, dialog->retry, now)) continue;
      if (_sipua_subscribe_send_request_with_credential(subscription, dialog, last) != 0)
        SIPUA_TRACE(trace_error, "sipua: could not clone suscbribe for authentication\n");
      ++dialog->retry;
    }
  }
}

void act_on_watchers(time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_notify* subscription = sipua_ctx.in_subscriptions; subscription != nullptr;
       subscription = subscription->next) {
    for (sipua_dialog* dialog = subscription->dialogs; dialog != nullptr; dialog = dialog->next) {
      if (dialog->dialog == nullptr) continue;
      osip_transaction_t* last = sipua_find_last_out_notify(subscription, dialog);
      if (!resend_due(last, dialog->retry, now)) continue;
      if (_sipua_insubscription_send_request_with_credential(subscription, dialog, last) != 0)
        SIPUA_TRACE(trace_error, "sipua: could not clone notify for authentication\n");
      ++dialog->retry;
    }
  }
}

// Needs a non-null last_tr. With a period of 3600 the 900 second limit comes first, so an age of
// 901 is due and 900 is not. A PUBLISH last answered with 403 is due after 121 seconds, since only
// a 2xx counts as answered.
bool publication_due(const sipua_pub* publication, time_t now) {
  const time_t age = transaction_age(publication->last_tr, now);
  const bool answered =
      publication->last_tr->last_response != nullptr && MSG_IS_STATUS_2XX(publication->last_tr->last_response);
  return age > kLongestPublication || age > publication->period - kRefreshMargin ||
         (age > kUnansweredPublication && !answered);
}

void act_on_publication(sipua_pub* publication, time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // A reference, because a successful resend puts the new transaction into last_tr; each branch
  // therefore ends the pass for this publication.
  osip_transaction_t*& last = publication->last_tr;
  if (publication_due(publication, now)) {
    _sipua_publish_refresh(nullptr, &last, nullptr);
    return;
  }
  if (resend_due(last, publication->retry, now)) {
    // This call raises the counter itself on success, so nothing is added here.
    _sipua_retry_with_auth(nullptr, &last, &publication->retry);
    return;
  }
  // With no counter passed, the transaction carries the count from resend to resend, which ends a
  // run of refusals after three.
  if (recently_answered(last, now) && (last_status(last) == 412 || last_status(last) == 423))
    _sipua_publish_refresh(nullptr, &last, nullptr);
}

}  // namespace

void act_on_presence(time_t now) {
  act_on_subscriptions(now);
  act_on_watchers(now);
  for (sipua_pub* publication = sipua_ctx.publications; publication != nullptr; publication = publication->next) {
    // act_on_publication reads last_tr unchecked, so the null test has to stay here.
    if (publication->period != 0 && publication->last_tr != nullptr) act_on_publication(publication, now);
  }
}

}  // namespace sipua
