// The outgoing-subscription table behind presence.h, shared by its operations.
//
// Lock: `lock` guards `slots`; it is never held while waiting for the stack's lock.
#pragma once

#include <array>

#include "common/annotated_mutex.h"
#include "engine/calls/presence.h"

namespace engine {

struct subscription_table {
  tvx::Mutex lock;
  std::array<jsubscription, kPresenceSlots> slots GUARDED_BY(lock){};
};

subscription_table& subscriptions();

// The slot of an event: the first in use with its sid and did. Lock: the table's.
jsubscription* slot_of_event(subscription_table& table, const sipua::sipua_event& event)
    EXCLUSIVE_LOCKS_REQUIRED(table.lock);
// A cleared free slot holding the event's sid and did, or null when the table is full or the dialog id is not
// above 0 (the slot then stays free). Lock: the table's.
jsubscription* new_slot_for_event(subscription_table& table, const sipua::sipua_event& event)
    EXCLUSIVE_LOCKS_REQUIRED(table.lock);

}  // namespace engine
