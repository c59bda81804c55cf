// Incoming subscription records: creation, lookups, expiry time and the Expires of their 2xx answers.
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/id_pass.h"
#include "core/linked_records.h"
#include "core/osip_alloc.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "subscribe/subscription_records.h"
#include "transaction/transaction_lists.h"

namespace sipua {

// Keeps the records of incoming subscriptions: makes and frees them, finds them by dialog or
// transaction id in sipua_ctx.in_subscriptions, and tracks when they run out. A new record is
// zeroed and in no list, so the caller links it and fills in its transaction and expiry.
// expires_at is the one source for the time left, so _sipua_notify_set_refresh_interval must run
// before a 2xx gets its Expires. The SUBSCRIBE must carry a Contact with a URI, otherwise no
// record is made.
int sipua_notify_init(sipua_notify** out, osip_message_t* subscribe) {
  *out = nullptr;
  osip_contact_t* contact = nullptr;
  if (subscribe == nullptr || osip_message_get_contact(subscribe, 0, &contact) < 0 || contact == nullptr ||
      contact->url == nullptr)
    return SIPUA_UNDEFINED_ERROR;
  *out = osip_new<sipua_notify>();
  return *out != nullptr ? SIPUA_OK : SIPUA_NOMEM;
}

void sipua_notify_free(sipua_notify* subscription) {
  // The ids are dropped while the record is still valid, and its memory goes last because the
  // dialogs and transactions are read from it.
  forget_ids(subscription);
  free_subscription_parts(subscription->dialogs, subscription->inc_tr, subscription->out_tr);
  osip_free(subscription);
}

void sipua_notify_release(sipua_notify* subscription) {
  // Unlinking comes first: freed while listed, the record would leave the list pointing at
  // released memory.
  unlink(sipua_ctx.in_subscriptions, subscription);
  sipua_notify_free(subscription);
}

int sipua_notify_dialog_find(int did, sipua_notify** subscription_out, sipua_dialog** dialog_out) {
  *subscription_out = nullptr;
  *dialog_out = nullptr;
  if (did <= 0) return SIPUA_BADPARAMETER;
  return find_dialog_in(sipua_ctx.in_subscriptions, did, subscription_out, dialog_out);
}

int _sipua_insubscription_transaction_find(int tid, sipua_notify** subscription_out, sipua_dialog** dialog_out,
                                           osip_transaction_t** transaction_out) {
  // The tid is not checked here; the answering functions reject 0 and below before they call.
  return find_transaction_in(sipua_ctx.in_subscriptions, tid, subscription_out, dialog_out, transaction_out);
}

osip_transaction_t* sipua_find_last_inc_subscribe(sipua_notify* subscription, sipua_dialog* dialog) {
  // Without a dialog, or with no SUBSCRIBE in it yet, the creating transaction stands in.
  osip_transaction_t* newest = dialog != nullptr ? newest_with_method(dialog->inc_trs, "SUBSCRIBE") : nullptr;
  return newest != nullptr ? newest : subscription->inc_tr;
}

osip_transaction_t* sipua_find_last_out_notify(sipua_notify*, sipua_dialog* dialog) {
  return dialog != nullptr ? newest_with_method(dialog->out_trs, "NOTIFY") : nullptr;
}

int _sipua_notify_set_refresh_interval(sipua_notify* subscription, osip_message_t* subscribe) {
  if (subscription == nullptr || subscribe == nullptr) return SIPUA_UNDEFINED_ERROR;
  time_t now = sipua_now_seconds();
  osip_header_t* expires = nullptr;
  osip_message_get_expires(subscribe, 0, &expires);
  long seconds = kDefaultSubscriptionSeconds;
  if (expires != nullptr && expires->hvalue != nullptr && expires->hvalue[0] != '\0') {
    long value = atol(expires->hvalue);
    // A value of -1 counts as no Expires: the default of 600 stays. "7200" is cut to 3600 below,
    // and "0" makes the subscription run out now.
    if (value != -1) seconds = value;
  }
  // A watcher asking for more than an hour gets an hour, so forgotten watchers do not pile up.
  if (seconds > kLongestSubscriptionSeconds) seconds = kLongestSubscriptionSeconds;
  subscription->expires_at = now + seconds;
  return SIPUA_OK;
}

long seconds_left(const sipua_notify* subscription, time_t now) {
  // With expires_at 1000, a clock of 940 gives 60, and one of 1010 gives 0 rather than -10.
  long left = static_cast<long>(subscription->expires_at - now);
  return left > 0 ? left : 0;
}

int _sipua_notify_add_expires_in_2XX_for_subscribe(sipua_notify* subscription, osip_message_t* answer) {
  // Room for any 64-bit long: 20 characters with the sign, and the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%li", seconds_left(subscription, sipua_now_seconds()));
  return osip_message_set_expires(answer, text) == 0 ? SIPUA_OK : SIPUA_NOMEM;
}

}  // namespace sipua
