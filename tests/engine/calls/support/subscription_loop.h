// The SIP event thread's part for contact subscriptions, run by a test against a real peer: each stack event goes
// through the stack's automatic action (credential resends, refreshes) and, unless that sent a request, to the
// outgoing-subscription table, as the event thread hands it.
//
// Ownership: step() frees each event it takes from the stack; the loop keeps only copies of what it saw.
// Locks: step() takes the stack's lock for the automatic action; the caller must not hold it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/calls/presence.h"
#include "sipua/sipua.h"

namespace presence_test {

// One event as the table got it.
struct HandedEvent {
  int type = 0;
  int sid = 0;
  int did = 0;
  int status_code = 0;                              // of the event's answer, 0 without one
  int table_result = 0;                             // what the table's operation returned
  std::optional<engine::jsubscription> slot_after;  // the slot of the sid right after
};

// Hands one event to the table by its type: a terminated subscription, or the answer to a request with Expires 0,
// frees the slot of its sid. The table's result (0 for an event the table does not take).
int hand_to_subscription_table(const sipua::sipua_event& event);

// Sends an initial presence SUBSCRIBE (Expires 600) from one URI to another: the sid, or the stack's error.
// The caller holds the stack's lock.
int send_presence_subscribe(const std::string& to, const std::string& from);

class SubscriptionLoop {
 public:
  using SlotCondition = std::function<bool(const std::optional<engine::jsubscription>&)>;

  // Called with every event before the stack acts on it.
  std::function<void(const sipua::sipua_event&)> observer;

  // Handles at most one event, waiting up to `wait` for it.
  void step(std::chrono::milliseconds wait = std::chrono::milliseconds(20));
  // Steps until the slot of the sid satisfies the condition (a missing slot counts as none); whether it did.
  bool slot_becomes(int sid, const SlotCondition& condition,
                    std::chrono::milliseconds within = std::chrono::milliseconds(8000));
  bool online_is(int sid, int state);
  bool freed(int sid, std::chrono::milliseconds within = std::chrono::milliseconds(8000));

  // Every event the table got, in order; and the answers the stack handled by sending a request itself.
  const std::vector<HandedEvent>& handed() const { return handed_; }
  const std::vector<int>& handled_by_stack() const { return handled_by_stack_; }

 private:
  std::vector<HandedEvent> handed_;
  std::vector<int> handled_by_stack_;
};

}  // namespace presence_test
