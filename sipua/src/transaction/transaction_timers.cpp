// Each live transaction's next due timer, ordered by time, and timer passes over the due transactions only.
#include "transaction/transaction_timers.h"

#include <array>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

// After <sys/time.h>: it uses time_t without including it.
#include <osip2/osip_time.h>

#include "core/sipua_internal.h"
#include "core/time_values.h"
#include "transaction/transaction_index.h"

namespace sipua {

namespace {

// Microseconds on libosip2's clock, which its timers read.
using due_time = long long;
// Negative, so it cannot be mistaken for a real due time. A transaction with this value stands in
// due_of only and has no entry in by_due.
constexpr due_time kNoTimer = -1;
// osip_timers_gettimeout gives a year when no timer runs.
constexpr time_t kNoTimerSeconds = 3600L * 24 * 364;
// One day above the 364-day threshold, so the same test recognises it as no timer.
constexpr timeval kYear{3600L * 24 * 365, 0};

// Holds every tracked transaction, with or without a running timer. The two containers must change
// together: by_due has the pair {due, transaction} exactly when due_of gives that transaction the
// same due time and it is not kNoTimer.
std::unordered_map<const osip_transaction_t*, due_time> due_of GUARDED_BY(global_lock);
// The pointer in the pair keeps two transactions due in the same microsecond apart.
std::set<std::pair<due_time, osip_transaction_t*>> by_due GUARDED_BY(global_lock);

due_time now_on_machine_clock() {
  timeval now{};
  osip_gettimeofday(&now, nullptr);
  return microseconds_of(now);
}

osip_list_t& list_of_kind(osip_t* osip, osip_fsm_type_t kind) {
  switch (kind) {
    case ICT:
      return osip->osip_ict_transactions;
    case IST:
      return osip->osip_ist_transactions;
    case NICT:
      return osip->osip_nict_transactions;
    case NIST:
      break;
  }
  return osip->osip_nist_transactions;
}

// Runs `step` while libosip2's four lists hold only `chosen`, on the caller's `nodes` (one each; nothing is
// allocated in libosip2's name), then puts the live lists back untouched.
template <typename Step>
void with_lists_holding(std::span<osip_transaction_t* const> chosen, std::span<__node_t> nodes, Step step) {
  osip_t* osip = sipua_ctx.fixed.osip;
  constexpr std::array kinds{ICT, IST, NICT, NIST};
  std::array<osip_list_t, kinds.size()> live{};
  for (size_t kind = 0; kind < kinds.size(); ++kind) {
    // Copies just the count and the first-node pointer; the live nodes stay where they are.
    live[kind] = list_of_kind(osip, kinds[kind]);
    list_of_kind(osip, kinds[kind]) = osip_list_t{0, nullptr};
  }
  for (size_t position = 0; position < chosen.size(); ++position) {
    osip_list_t& list = list_of_kind(osip, chosen[position]->ctx_type);
    // Each node goes in front of its list: choosing A then B, both ICT, gives B, A with a count of
    // 2. `nodes` must be at least as long as `chosen`.
    nodes[position] = __node_t{list.node, chosen[position]};
    list = osip_list_t{list.nb_elt + 1, &nodes[position]};
  }
  step(osip);
  // Any change `step` made to the lists themselves is lost here, so it may read timers or queue
  // events but not add or remove transactions.
  for (size_t kind = 0; kind < kinds.size(); ++kind) list_of_kind(osip, kinds[kind]) = live[kind];
}

due_time next_due(osip_transaction_t* transaction) {
  timeval until{};
  __node_t node{};
  // With this transaction alone on the lists, the earliest timeout libosip2 reports is its own.
  with_lists_holding({&transaction, 1}, {&node, 1}, [&](osip_t* osip) { osip_timers_gettimeout(osip, &until); });
  if (until.tv_sec >= kNoTimerSeconds) return kNoTimer;
  // The timeout is relative, so it is added to the clock: 500 ms left at 10,000,000 gives
  // 10,500,000.
  return now_on_machine_clock() + microseconds_of(until);
}

void set_due(osip_transaction_t* transaction, due_time due) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  auto entry = due_of.find(transaction);
  if (entry == due_of.end()) return;
  // The old pair has to go while its due time is still known, because that time is part of the
  // set's key.
  if (entry->second != kNoTimer) by_due.erase({entry->second, transaction});
  entry->second = due;
  if (due != kNoTimer) by_due.emplace(due, transaction);
}

}  // namespace

// Tracking a known transaction again keeps its present due time, as emplace does not overwrite.
void track_timers(osip_transaction_t* transaction) { due_of.emplace(transaction, kNoTimer); }

void untrack_timers(const osip_transaction_t* transaction) {
  auto entry = due_of.find(transaction);
  if (entry == due_of.end()) return;
  if (entry->second != kNoTimer) by_due.erase({entry->second, const_cast<osip_transaction_t*>(transaction)});
  due_of.erase(entry);
}

void read_timers(osip_transaction_t* transaction) {
  // The lookup comes first so that a pointer no longer tracked is never followed.
  if (due_of.count(transaction) != 0) set_due(transaction, next_due(transaction));
}

void read_every_timer() {
  std::vector<osip_transaction_t*> tracked;
  tracked.reserve(due_of.size());
  for (const auto& [transaction, due] : due_of) tracked.push_back(const_cast<osip_transaction_t*>(transaction));
  // Swaps the lists once per tracked transaction, whereas raise_due_timers swaps them once for all
  // the due ones.
  for (osip_transaction_t* transaction : tracked) set_due(transaction, next_due(transaction));
}

void raise_due_timers() {
  due_time now = now_on_machine_clock();
  std::vector<osip_transaction_t*> due;
  while (!by_due.empty() && by_due.begin()->first <= now) {
    osip_transaction_t* transaction = by_due.begin()->second;
    // Takes the pair out of by_due, which is what moves the loop on. The transaction then has no
    // due time until its timers are read again after its machine's run.
    set_due(transaction, kNoTimer);
    due.push_back(transaction);
  }
  if (due.empty()) return;
  // Sized in full beforehand, since the lists point into this vector during the pass.
  std::vector<__node_t> nodes(due.size());
  with_lists_holding(due, nodes, [](osip_t* osip) {
    osip_timers_ict_execute(osip);
    osip_timers_nict_execute(osip);
    osip_timers_ist_execute(osip);
    osip_timers_nist_execute(osip);
  });
  // Their machines run the timer events; each run reads the transaction's next timer.
  for (osip_transaction_t* transaction : due) give_machine_work(transaction);
}

timeval until_next_timer() {
  if (by_due.empty()) return kYear;
  due_time left = by_due.begin()->first - now_on_machine_clock();
  // An overdue timer gives zero, not a negative time; 2,500,000 left gives 2 s and 500,000
  // microseconds.
  if (left <= 0) return timeval{0, 0};
  return timeval{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
}

void forget_timers() {
  due_of.clear();
  by_due.clear();
}

}  // namespace sipua
