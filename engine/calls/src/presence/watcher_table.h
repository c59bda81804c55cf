// The watchers table behind presence.h, shared by its operations.
//
// Lock: `lock` guards `slots` and `runs_out`; it is never held while waiting for the stack's lock.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "common/annotated_mutex.h"
#include "engine/calls/presence.h"

namespace engine {

using watcher_clock = std::chrono::steady_clock;

struct watcher_table {
  tvx::Mutex lock;
  std::array<jinsubscription, kPresenceSlots> slots GUARDED_BY(lock){};
  // When each watcher's subscription runs out unless it is refreshed.
  std::array<watcher_clock::time_point, kPresenceSlots> runs_out GUARDED_BY(lock){};
};

watcher_table& watchers();

// Frees the slots whose subscription has run out; every operation does this first. Lock: the table's, as for the
// functions below.
void free_run_out(watcher_table& table) EXCLUSIVE_LOCKS_REQUIRED(table.lock);

jinsubscription* watcher_by_nid(watcher_table& table, int nid) EXCLUSIVE_LOCKS_REQUIRED(table.lock);
jinsubscription* watcher_by_did(watcher_table& table, int did) EXCLUSIVE_LOCKS_REQUIRED(table.lock);
// Sets when the slot's subscription runs out from the SUBSCRIBE's Expires (600 s without one, as the stack counts).
void set_runs_out(watcher_table& table, const jinsubscription& slot, const osip_message_t* subscribe)
    EXCLUSIVE_LOCKS_REQUIRED(table.lock);

// The SUBSCRIBE's "expires" value read as a decimal number (0 when it does not begin with one), none without the
// header. Lock: none.
std::optional<int> subscribe_expires(const osip_message_t* subscribe);

}  // namespace engine
