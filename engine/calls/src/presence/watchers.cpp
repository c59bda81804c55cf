// The watchers table: lookups, the own presence state and the watcher events the running program leaves unused.
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "common/fixed_text.h"
#include "presence/slot_table.h"
#include "presence/watcher_table.h"

namespace engine {
namespace {

// Keeps the one process-wide table of watchers and the user's own presence state. A slot is in use
// while its state is non-zero; ending a watcher sets state to 0 and leaves the rest of the slot
// behind, so clear_slot runs before a slot is filled again. Helpers that take the table expect its
// lock to be held already, while the jinsubscription_ operations on the table take it themselves
// and give back copies or numbers, not pointers into it.
constexpr int kDefaultExpires = 600;
constexpr long kLongestExpires = 100000000;  // bounds the clock arithmetic

// Atomic, so it is read and set without the table's lock; add_document reads it while holding the
// stack's lock.
std::atomic<int> sMyState{PRESENCE_ONLINE};

// The copy is made while the caller still holds the lock, so the result stays readable after
// another thread changes or frees the slot.
std::optional<jinsubscription> copy_of(const jinsubscription* slot) {
  if (slot == nullptr) return std::nullopt;
  return *slot;
}

jinsubscription* slot_of_event(watcher_table& table, const sipua::sipua_event& event)
    EXCLUSIVE_LOCKS_REQUIRED(table.lock) {
  return first_in_use(table.slots,
                      [&](const jinsubscription& slot) { return slot.nid == event.nid && slot.did == event.did; });
}

// Updates the slot matching both nid and did, or takes a free one for an event that matches none.
// Returns -1 when the table is full or a new event has no positive did.
int record_watcher_event(const sipua::sipua_event* event) {
  if (event == nullptr) return -1;
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  free_run_out(table);
  jinsubscription* slot = slot_of_event(table, *event);
  if (slot == nullptr) {
    slot = first_free(table.slots);
    if (slot == nullptr || event->did <= 0) return -1;
    clear_slot(*slot);
    slot->nid = event->nid;
    slot->did = event->did;
    // The expiry is set when the slot is taken; a later event for the same dialog changes the
    // status fields but does not extend the subscription.
    set_runs_out(table, *slot, event->request);
  }
  slot->status = 0;
  slot->ss_status = event->ss_status;
  slot->ss_reason = event->ss_reason;
  tvx::copy_text(slot->textinfo, event->textinfo);
  slot->state = event->type;
  return 0;
}

// Frees the first slot in use that the predicate accepts, after recording the event's final status
// in it. Returns -1 when none matches, which includes a watcher the sweep has just freed.
template <typename Matches>
int end_watcher(const sipua::sipua_event* event, Matches matches) {
  if (event == nullptr) return -1;
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  free_run_out(table);
  jinsubscription* slot = first_in_use(table.slots, [&](const jinsubscription& slot) { return matches(slot, *event); });
  if (slot == nullptr) return -1;
  slot->status = 0;
  slot->ss_status = event->ss_status;
  slot->ss_reason = event->ss_reason;
  slot->state = 0;
  return 0;
}

bool same_dialog(const jinsubscription& slot, const sipua::sipua_event& event) {
  return slot.nid == event.nid && slot.did == event.did;
}

}  // namespace

watcher_table& watchers() {
  // A function-local static is built on the first call, and the language makes that first call
  // thread-safe.
  static watcher_table table;
  return table;
}

void free_run_out(watcher_table& table) {
  watcher_clock::time_point now = watcher_clock::now();
  // Slots and runs_out are parallel arrays, so one index serves both. The comparison is strict: a
  // slot due exactly now survives until a later sweep.
  for (std::size_t i = 0; i < table.slots.size(); ++i)
    if (table.slots[i].state != 0 && table.runs_out[i] < now) table.slots[i].state = 0;
}

jinsubscription* watcher_by_nid(watcher_table& table, int nid) {
  return first_in_use(table.slots, [nid](const jinsubscription& slot) { return slot.nid == nid; });
}

jinsubscription* watcher_by_did(watcher_table& table, int did) {
  return first_in_use(table.slots, [did](const jinsubscription& slot) { return slot.did == did; });
}

// The slot must be an element of table.slots, never a copy, because its address gives the index
// into runs_out. An Expires of 3600 ends an hour from now, a missing or negative one after 600
// seconds, and 0 at once.
void set_runs_out(watcher_table& table, const jinsubscription& slot, const osip_message_t* subscribe) {
  int expires = subscribe_expires(subscribe).value_or(kDefaultExpires);
  if (expires < 0) expires = kDefaultExpires;
  table.runs_out[&slot - table.slots.data()] = watcher_clock::now() + std::chrono::seconds(expires);
}

std::optional<int> subscribe_expires(const osip_message_t* subscribe) {
  osip_header_t* header = nullptr;
  if (subscribe == nullptr || osip_message_header_get_byname(subscribe, "expires", 0, &header) < 0 ||
      header == nullptr || header->hvalue == nullptr)
    return std::nullopt;
  // Text without a leading number gives 0, which callers read as a request to end. The clamp also
  // makes the cast to int fit: "99999999999" becomes 100000000.
  long value = std::strtol(header->hvalue, nullptr, 10);
  return static_cast<int>(std::clamp(value, -kLongestExpires, kLongestExpires));
}

// Run-out slots are swept before counting, so a position can mean another watcher on the next
// call.
std::optional<jinsubscription> jinsubscription_find_insubscription(int position) {
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  free_run_out(table);
  return copy_of(nth_in_use(table.slots, position));
}

// Returns the did of the first watcher with this user name, or 0 for none. A non-null host must
// have room for the whole remote_host array, since all of it is copied whatever the text's length.
int jinsubscription_get_for_user(const char* user, char* host) {
  if (user == nullptr) return 0;
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  free_run_out(table);
  jinsubscription* slot = first_in_use(
      table.slots, [user](const jinsubscription& slot) { return std::strcmp(slot.remote_user, user) == 0; });
  if (slot == nullptr) return 0;
  if (host != nullptr) std::memcpy(host, slot->remote_host, sizeof slot->remote_host);
  return slot->did;
}

int jinsubscription_get_number_of_pending_insubscriptions() {
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  free_run_out(table);
  return count_in_use(table.slots);
}

// The caller holds a copy, so the slot is found again by nid and did rather than by address. A
// watcher already gone still counts as success.
int jinsubscription_remove(const jinsubscription* copy) {
  if (copy == nullptr) return -1;
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  jinsubscription* slot = first_in_use(
      table.slots, [copy](const jinsubscription& slot) { return slot.nid == copy->nid && slot.did == copy->did; });
  if (slot != nullptr) {
    slot->status = 0;
    slot->state = 0;
  }
  return 0;
}

int jinsubscription_MyState() { return sMyState.load(); }

void jinsubscription_SetMyState(int state) { sMyState.store(state); }

int jinsubscription_proceeding(const sipua::sipua_event* event) { return record_watcher_event(event); }

int jinsubscription_answered(const sipua::sipua_event* event) { return record_watcher_event(event); }

int jinsubscription_redirected(const sipua::sipua_event* event) { return end_watcher(event, same_dialog); }

int jinsubscription_requestfailure(const sipua::sipua_event* event) { return end_watcher(event, same_dialog); }

int jinsubscription_serverfailure(const sipua::sipua_event* event) { return end_watcher(event, same_dialog); }

int jinsubscription_globalfailure(const sipua::sipua_event* event) { return end_watcher(event, same_dialog); }

// Matches on nid alone, unlike the failure handlers, so the event's did need not agree with the
// slot's.
int jinsubscription_closed(const sipua::sipua_event* event) {
  return end_watcher(
      event, [](const jinsubscription& slot, const sipua::sipua_event& event) { return slot.nid == event.nid; });
}

void jinsubscription_show() {
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  free_run_out(table);
  for (const jinsubscription& slot : table.slots)
    if (slot.state != 0) std::printf("sub: %s:%s:%s\n", slot.req_uri, slot.local_uri, slot.remote_uri);
}

}  // namespace engine
