// The watchers table behind presence.h, shared by its operations.
//
// Lock: `lock` guards `slots` and `runs_out`; it is never held while waiting for the stack's lock.
#pragma once

#include <array>
#include <chrono>
#include <mutex>
#include <optional>

#include "engine/calls/presence.h"

namespace engine {

using watcher_clock = std::chrono::steady_clock;

struct watcher_table {
  std::mutex lock;
  std::array<jinsubscription, kPresenceSlots> slots{};
  // When each watcher's subscription runs out unless it is refreshed.
  std::array<watcher_clock::time_point, kPresenceSlots> runs_out{};
};

watcher_table& watchers();

// Frees the slots whose subscription has run out; every operation does this first. Lock: the table's, as for the
// functions below.
void free_run_out(watcher_table& table);

jinsubscription* watcher_by_nid(watcher_table& table, int nid);
jinsubscription* watcher_by_did(watcher_table& table, int did);
// Sets when the slot's subscription runs out from the SUBSCRIBE's Expires (600 s without one, as the stack counts).
void set_runs_out(watcher_table& table, const jinsubscription& slot, const osip_message_t* subscribe);

// The SUBSCRIBE's "expires" value read as a decimal number (0 when it does not begin with one), none without the
// header. Lock: none.
std::optional<int> subscribe_expires(const osip_message_t* subscribe);

}  // namespace engine
