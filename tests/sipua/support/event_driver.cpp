/*
 * Pumps the stack's event queue on the test's own thread and records each handled event as plain
 * values that outlive it. Every public wait comes down to one loop that alternates a condition
 * over the whole record with a single step, so nothing is handled between calls.
 */
#include "support/event_driver.h"

#include <gtest/gtest.h>

namespace sipua_test {

bool EventDriver::run_until(const std::function<bool(const std::vector<driven_event>&)>& condition,
                            std::chrono::milliseconds within) {
  // The condition is tried before the first step, so events already recorded can satisfy it at
  // once.
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition(events_) && std::chrono::steady_clock::now() < deadline) step();
  // Asked again because the last step may have met it just as time ran out.
  return condition(events_);
}

bool EventDriver::run_until_type(int type, std::chrono::milliseconds within, int occurrences) {
  // Counts from the driver's construction: to wait for a second event of a type, pass occurrences
  // 2.
  return run_until([&](const std::vector<driven_event>&) { return count(type) >= occurrences; }, within);
}

void EventDriver::run_for(std::chrono::milliseconds window) {
  run_until([](const std::vector<driven_event>&) { return false; }, window);
}

int EventDriver::count(int type) const {
  int found = 0;
  for (const driven_event& event : events_) found += event.type == type ? 1 : 0;
  return found;
}

// The pointer leads into the vector, so a later step that records an event may invalidate it.
const driven_event* EventDriver::last(int type) const {
  for (auto event = events_.rbegin(); event != events_.rend(); ++event) {
    if (event->type == type) return &*event;
  }
  return nullptr;
}

void EventDriver::step() {
  sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
  if (sipua::sipua_lock() != 0) {
    sipua::sipua_event_free(event);
    return;
  }
  if (event != nullptr) {
    int result = sipua::sipua_default_action(event);
    std::string method =
        event->request != nullptr && event->request->sip_method != nullptr ? event->request->sip_method : "";
    int status = event->response != nullptr ? event->response->status_code : 0;
    events_.push_back({event->type, event->cid, event->did, event->tid, event->rid, status, method, result});
    // The event is already in the record here, and is freed at the end of the step, so a handler
    // must not keep the reference.
    if (on_event_) on_event_(*event);
  }
  // Runs on steps without an event too, so refreshes do not depend on traffic.
  sipua::sipua_automatic_refresh();
  sipua::sipua_unlock();
  sipua::sipua_event_free(event);
}

}  // namespace sipua_test
