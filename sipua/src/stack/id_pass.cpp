// The id pass over the call and subscription lists: calls, subscriptions both ways and their dialog records share one
// counter. Each list is numbered in its order (calls, then subscriptions, then incoming subscriptions), as a walk over
// every record would number them, but only the records that may need a number are looked at.
#include "core/id_pass.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "call/call.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "subscribe/subscribe.h"

namespace sipua {

namespace {

constexpr int kLastId = 100000;

int next_id = 1;
// Once the counter has wrapped, values of records still alive are passed over.
bool wrapped = false;
// Every id a record still alive holds.
std::unordered_set<int> ids_in_use GUARDED_BY(global_lock);

// Records listed before a pass that got a new dialog record since, without duplicates.
std::vector<sipua_call*> calls_waiting GUARDED_BY(global_lock);
std::vector<sipua_subscribe*> subscriptions_waiting GUARDED_BY(global_lock);
std::vector<sipua_notify*> in_subscriptions_waiting GUARDED_BY(global_lock);
// Dialog records that lost their SIP dialog since the last pass.
std::vector<sipua_dialog*> dialogs_closed GUARDED_BY(global_lock);

int take_id() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  while (wrapped && ids_in_use.contains(next_id)) ++next_id;
  ids_in_use.insert(next_id);
  return next_id++;
}

void give_back(int id) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (id > 0) ids_in_use.erase(id);
}

template <typename Record>
void add_once(std::vector<Record*>& waiting, Record* record) {
  if (std::find(waiting.begin(), waiting.end(), record) == waiting.end()) waiting.push_back(record);
}

template <typename Record>
void forget_record(std::vector<Record*>& waiting, const Record* record, int id) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  give_back(id);
  std::erase(waiting, record);
}

void close_dialog_id(sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  give_back(dialog->did);
  dialog->did = -1;
}

void number_dialogs(sipua_dialog* dialogs) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_dialog* dialog = dialogs; dialog != nullptr; dialog = dialog->next) {
    if (dialog->dialog == nullptr) {
      close_dialog_id(dialog);
    } else if (dialog->did <= 0) {
      dialog->did = take_id();
    }
  }
}

template <typename Owner>
void number_owner(Owner* owner, int Owner::*id) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (owner->*id <= 0) owner->*id = take_id();
  number_dialogs(owner->dialogs);
}

// Several records waiting are numbered in list order, found by a walk from the head; those no longer listed drop out.
template <typename Owner>
std::vector<Owner*> in_list_order(Owner* head, const std::vector<Owner*>& waiting) {
  std::vector<Owner*> ordered;
  for (Owner* owner = head; owner != nullptr && ordered.size() < waiting.size(); owner = owner->next) {
    if (std::find(waiting.begin(), waiting.end(), owner) != waiting.end()) ordered.push_back(owner);
  }
  return ordered;
}

// New records are linked first and every pass numbers them, so the unnumbered ones lead the list; the records behind
// them that got a new dialog follow in list order.
template <typename Owner>
void number_list(Owner* head, std::vector<Owner*>& waiting, int Owner::*id) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (Owner* owner = head; owner != nullptr && owner->*id <= 0; owner = owner->next) number_owner(owner, id);
  if (waiting.size() > 1) waiting = in_list_order(head, waiting);
  for (Owner* changed : waiting) {
    if (is_linked(head, changed)) number_owner(changed, id);
  }
  waiting.clear();
}

}  // namespace

void sipua_update() {
  if (next_id > kLastId) {
    next_id = 1;
    wrapped = true;
  }
  for (sipua_dialog* dialog : dialogs_closed) {
    if (dialog->dialog == nullptr) close_dialog_id(dialog);
  }
  dialogs_closed.clear();
  number_list(sipua_ctx.calls, calls_waiting, &sipua_call::cid);
  number_list(sipua_ctx.subscriptions, subscriptions_waiting, &sipua_subscribe::sid);
  number_list(sipua_ctx.in_subscriptions, in_subscriptions_waiting, &sipua_notify::nid);
}

void await_id_pass(sipua_call* call) { add_once(calls_waiting, call); }

void await_id_pass(sipua_subscribe* subscription) { add_once(subscriptions_waiting, subscription); }

void await_id_pass(sipua_notify* subscription) { add_once(in_subscriptions_waiting, subscription); }

void await_id_pass(const jinfo* owner) {
  if (owner->call != nullptr) await_id_pass(owner->call);
  if (owner->subscription != nullptr) await_id_pass(owner->subscription);
  if (owner->in_subscription != nullptr) await_id_pass(owner->in_subscription);
}

void await_id_pass(sipua_dialog* dialog) { add_once(dialogs_closed, dialog); }

void forget_ids(const sipua_call* call) { forget_record(calls_waiting, call, call->cid); }

void forget_ids(const sipua_subscribe* subscription) {
  forget_record(subscriptions_waiting, subscription, subscription->sid);
}

void forget_ids(const sipua_notify* subscription) {
  forget_record(in_subscriptions_waiting, subscription, subscription->nid);
}

void forget_ids(const sipua_dialog* dialog) { forget_record(dialogs_closed, dialog, dialog->did); }

}  // namespace sipua
