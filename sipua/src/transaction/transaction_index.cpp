// Live transactions by branch (RFC 3261 17.1.3, 17.2.3) and the machines that have events waiting.
#include "transaction/transaction_index.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/calls_to_look_at.h"
#include "core/jinfo.h"
#include "core/sipua_internal.h"
#include "transaction/finished_answers.h"
#include "transaction/transaction_keys.h"
#include "transaction/transaction_timers.h"

namespace sipua {

namespace {

// A multimap, because two live transactions can share a key.
std::unordered_multimap<std::string, osip_transaction_t*> by_branch GUARDED_BY(global_lock);
// The key as it was when indexed, so that removal finds the by_branch entry without building the
// key again.
std::unordered_map<const osip_transaction_t*, std::string> keys GUARDED_BY(global_lock);
// A null entry was already run or its transaction has left; the same transaction may appear more
// than once.
std::vector<osip_transaction_t*> with_work GUARDED_BY(global_lock);
bool machines_ran GUARDED_BY(global_lock) = false;

}  // namespace

void give_machine_work(osip_transaction_t* transaction) {
  // Only the last entry is compared, which keeps this constant in time: work for A, A gives one
  // entry, but A, B, A gives three. A repeated entry merely finds less to do.
  if (with_work.empty() || with_work.back() != transaction) with_work.push_back(transaction);
}

void index_transaction(osip_transaction_t* transaction) {
  track_timers(transaction);
  give_machine_work(transaction);
  std::string key = key_of_transaction(transaction);
  // Without a key the transaction still has its timers and its machine run, but
  // add_event_to_indexed cannot find it.
  if (key.empty()) return;
  by_branch.emplace(key, transaction);
  keys.emplace(transaction, std::move(key));
}

void unindex_transaction(const osip_transaction_t* transaction) {
  untrack_timers(transaction);
  forget_final_answer(transaction);
  // Entries are nulled instead of erased because a callback may get here during
  // run_machines_with_work, whose position must stay valid. The whole vector is walked since there
  // may be repeats.
  for (osip_transaction_t*& waiting : with_work)
    if (waiting == transaction) waiting = nullptr;
  auto key = keys.find(transaction);
  if (key == keys.end()) return;
  auto [first, last] = by_branch.equal_range(key->second);
  for (auto entry = first; entry != last; ++entry) {
    // Another transaction under the same key keeps its entry.
    if (entry->second == transaction) {
      by_branch.erase(entry);
      break;
    }
  }
  keys.erase(key);
}

// SIPUA_NOTFOUND means that no indexed transaction has the key; SIPUA_UNDEFINED_ERROR means that
// the index cannot decide, for want of a key or because several match.
int add_event_to_indexed(osip_event_t* event) {
  std::string key = key_of_message(event->sip);
  if (key.empty()) return SIPUA_UNDEFINED_ERROR;
  auto [first, last] = by_branch.equal_range(key);
  if (first == last) return SIPUA_NOTFOUND;
  // Two transactions with one branch: libosip2's match keeps its own order between them.
  if (std::next(first) != last) return SIPUA_UNDEFINED_ERROR;
  osip_transaction_t* transaction = first->second;
  event->transactionid = transaction->transactionid;
  return transaction_add_event(transaction, event);
}

int transaction_add_event(osip_transaction_t* transaction, osip_event_t* event) {
  give_machine_work(transaction);
  return osip_transaction_add_event(transaction, event);
}

void run_machines_with_work() {
  // A machine's callbacks may give other transactions work: they join the end of this same run.
  for (size_t position = 0; position < with_work.size(); ++position) {
    osip_transaction_t* transaction = with_work[position];
    if (transaction == nullptr) continue;
    // Cleared before the machine runs, so work given to this same transaction by a callback is
    // appended as a new entry instead of being taken for a repeat.
    with_work[position] = nullptr;
    machines_ran = true;
    // Asked before the run: a callback that frees the call takes it out again.
    if (const jinfo* owner = owner_of(transaction); owner != nullptr) look_at_call_soon(owner->call);
    while (auto* event = static_cast<osip_event_t*>(osip_fifo_tryget(transaction->transactionff)))
      osip_transaction_execute(transaction, event);
    // Read after its events are drained, since running them can start or stop timers.
    read_timers(transaction);
  }
  with_work.clear();
}

// Reading resets the flag, so a run is reported once.
bool take_machines_ran() {
  bool ran = machines_ran;
  machines_ran = false;
  return ran;
}

void clear_transaction_index() {
  by_branch.clear();
  keys.clear();
  with_work.clear();
  machines_ran = false;
  forget_timers();
}

}  // namespace sipua
