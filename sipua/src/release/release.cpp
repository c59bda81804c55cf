// The release passes of the execute step, the registration pass and the context's release list.
#include "release/release.h"

#include "common/osip_list_range.h"
#include "core/clock.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "publish/publish.h"
#include "register/registration.h"
#include "transaction/release_list.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// An un-REGISTER that got no final answer is given up after this.
constexpr time_t kUnregisterSeconds = 60;
// A transaction on the release list that never terminated is dropped after this.
constexpr time_t kWaitingTransactionSeconds = 180;

bool answered_2xx(const osip_transaction_t* transaction) {
  const osip_message_t* answer = transaction->last_response;
  return answer != nullptr && answer->status_code >= 200 && answer->status_code <= 299;
}

// Only un-registrations (period 0) leave; the application removes nothing else.
bool finished_registration(const sipua_reg* registration, time_t now) {
  const osip_transaction_t* last = registration->last_tr;
  if (registration->reg_period != 0 || last == nullptr) return false;
  if (transaction_age(last, now) > kUnregisterSeconds) {
    SIPUA_TRACE(trace_info, "Release a terminated registration\n");
    return true;
  }
  if (answered_2xx(last)) {
    SIPUA_TRACE(trace_info, "Release a terminated registration with 2xx\n");
    return true;
  }
  return false;
}

// The release list is newest first and libosip2's lists oldest first, where libosip2 looks for each transaction that
// leaves them: `leaving`, turned round while it was filled, frees each one from near the head of libosip2's list
// instead of from ever deeper inside it.
void free_oldest_first(osip_list_t* leaving) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  while (!osip_list_eol(leaving, 0)) {
    auto* transaction = static_cast<osip_transaction_t*>(osip_list_get(leaving, 0));
    osip_list_remove(leaving, 0);
    free_transaction(transaction);
  }
}

}  // namespace

void sipua_release_passes(bool every_call) {
  if (every_call)
    sipua_release_terminated_calls();
  else
    release_looked_at_calls();
  sipua_release_terminated_registrations();
  sipua_release_terminated_publications();
  sipua_release_terminated_subscriptions();
  sipua_release_terminated_in_subscriptions();
}

bool records_released_in_time() {
  if (sipua_ctx.publications != nullptr || sipua_ctx.subscriptions != nullptr || sipua_ctx.in_subscriptions != nullptr)
    return true;
  for (const sipua_reg* registration = sipua_ctx.registrations; registration != nullptr;
       registration = registration->next) {
    if (registration->reg_period == 0) return true;
  }
  return false;
}

void sipua_release_terminated_registrations() {
  time_t now = sipua_now_seconds();
  for (sipua_reg *registration = sipua_ctx.registrations, *next = nullptr; registration != nullptr;
       registration = next) {
    next = registration->next;
    if (!finished_registration(registration, now)) continue;
    unlink(sipua_ctx.registrations, registration);
    sipua_reg_free(registration);
  }
}

void sipua_release_waiting_transactions() {
  list_stranded_transactions();
  time_t now = sipua_now_seconds();
  osip_list_t leaving;
  osip_list_init(&leaving);
  osip_list_iterator_t position;
  auto* transaction = static_cast<osip_transaction_t*>(osip_list_get_first(&sipua_ctx.transactions, &position));
  while (osip_list_iterator_has_elem(position)) {
    bool terminated = transaction_terminated(transaction);
    if (!terminated && transaction_age(transaction, now) <= kWaitingTransactionSeconds) {
      transaction = static_cast<osip_transaction_t*>(osip_list_get_next(&position));
      continue;
    }
    if (terminated) SIPUA_TRACE(trace_info, "Release a terminated transaction\n");
    osip_transaction_t* found = transaction;
    transaction = static_cast<osip_transaction_t*>(osip_list_iterator_remove(&position));
    if (osip_list_add(&leaving, found, 0) < 0) free_transaction(found);
  }
  free_oldest_first(&leaving);
}

}  // namespace sipua
