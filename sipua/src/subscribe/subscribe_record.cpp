// Outgoing subscription records: creation, lookups by id and transaction, refresh period, release.
#include <cstdlib>

#include "auth/auth.h"
#include "auth/authorization.h"
#include "common/osip_list_range.h"
#include "core/id_pass.h"
#include "core/linked_records.h"
#include "core/osip_alloc.h"
#include "core/sipua_internal.h"
#include "subscribe/subscribe.h"
#include "subscribe/subscription_records.h"
#include "transaction/release_list.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Records start zeroed and unlisted, are searched by walking the context's list, and leave it
// through a release that unlinks before it frees. The period read from a message's Expires and the
// birth time of the newest SUBSCRIBE together give the second at which a refresh is due.
constexpr int kDefaultPeriod = 3600;

}  // namespace

int sipua_subscribe_init(sipua_subscribe** out) {
  *out = osip_new<sipua_subscribe>();
  return *out != nullptr ? SIPUA_OK : SIPUA_NOMEM;
}

void sipua_subscribe_free(sipua_subscribe* subscription) {
  // The ids go first, while the record and its dialogs still exist to be read.
  forget_ids(subscription);
  free_subscription_parts(subscription->dialogs, subscription->inc_tr, subscription->out_tr);
  osip_free(subscription);
}

void sipua_subscribe_release(sipua_subscribe* subscription) {
  // Freeing first would leave the list pointing at freed memory.
  unlink(sipua_ctx.subscriptions, subscription);
  sipua_subscribe_free(subscription);
}

int sipua_subscribe_dialog_find(int id, sipua_subscribe** subscription_out, sipua_dialog** dialog_out) {
  *subscription_out = nullptr;
  *dialog_out = nullptr;
  if (id <= 0) return SIPUA_BADPARAMETER;
  for (sipua_subscribe* subscription = sipua_ctx.subscriptions; subscription != nullptr;
       subscription = subscription->next) {
    // A sid match leaves the dialog null, which is how callers tell a sid from a did. If the first
    // record has sid 1 and did 2 and the next has sid 3, then 2 gives the first record with its
    // dialog, 3 gives the second record alone, and 4 gives SIPUA_NOTFOUND.
    if (subscription->sid == id) {
      *subscription_out = subscription;
      return SIPUA_OK;
    }
    if (sipua_dialog* dialog = dialog_with_id(subscription->dialogs, id)) {
      *subscription_out = subscription;
      *dialog_out = dialog;
      return SIPUA_OK;
    }
  }
  return SIPUA_NOTFOUND;
}

int _sipua_subscribe_transaction_find(int tid, sipua_subscribe** subscription_out, sipua_dialog** dialog_out,
                                      osip_transaction_t** transaction_out) {
  return find_transaction_in(sipua_ctx.subscriptions, tid, subscription_out, dialog_out, transaction_out);
}

osip_transaction_t* sipua_find_last_out_subscribe(sipua_subscribe* subscription, sipua_dialog* dialog) {
  osip_transaction_t* newest = dialog != nullptr ? newest_with_method(dialog->out_trs, "SUBSCRIBE") : nullptr;
  // Without a SUBSCRIBE in the dialog the creating one counts, and that is null in a record that
  // has sent nothing.
  return newest != nullptr ? newest : subscription->out_tr;
}

osip_transaction_t* sipua_find_last_inc_notify(sipua_subscribe*, sipua_dialog* dialog) {
  return dialog != nullptr ? newest_with_method(dialog->out_trs, "NOTIFY") : nullptr;
}

int _sipua_subscribe_set_refresh_interval(sipua_subscribe* subscription, osip_message_t* message) {
  if (subscription == nullptr || message == nullptr) return SIPUA_BADPARAMETER;
  osip_header_t* expires = nullptr;
  osip_message_get_expires(message, 0, &expires);
  // A missing or empty Expires counts as success, so a caller that wants the default sets it
  // beforehand.
  if (expires == nullptr || expires->hvalue == nullptr || expires->hvalue[0] == '\0') return SIPUA_OK;
  // Zero is kept as a period of 0; text that does not begin with a number also gives 0.
  int value = atoi(expires->hvalue);
  subscription->period = value < 0 ? kDefaultPeriod : value;
  return SIPUA_OK;
}

std::optional<time_t> sipua_subscribe_refresh_due_at(sipua_subscribe* subscription, sipua_dialog* dialog) {
  osip_transaction_t* last = sipua_find_last_out_subscribe(subscription, dialog);
  if (last == nullptr) return std::nullopt;
  // The extra second makes the age exceed the limit, not just reach it: with a birth time of 1000
  // and a refresh age of 540, the result is 1541.
  return last->birth_time + refresh_age(subscription->period) + 1;
}

}  // namespace sipua
