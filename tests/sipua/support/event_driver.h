// The application's SIP event thread in small: takes the stack's events without the lock, lets the stack act first
// (sipua_default_action, then sipua_automatic_refresh, under the lock) and keeps what it saw.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sipua/sipua.h"

namespace sipua_test {

struct driven_event {
  int type;
  int cid;
  int did;
  int tid;
  int rid;
  int status;                  // of the response copy, 0 without one
  std::string request_method;  // of the request copy, empty without one
  int action_result;           // what sipua_default_action returned
};

class EventDriver {
 public:
  // Called with each event and the lock held, after the stack's own action (the application's part).
  using handler = std::function<void(sipua::sipua_event&)>;
  explicit EventDriver(handler on_event = {}) : on_event_(std::move(on_event)) {}

  // Runs until the condition over the events seen holds or the time is up; true when it held.
  bool run_until(const std::function<bool(const std::vector<driven_event>&)>& condition,
                 std::chrono::milliseconds within);
  bool run_until_type(int type, std::chrono::milliseconds within, int occurrences = 1);
  void run_for(std::chrono::milliseconds window);

  int count(int type) const;
  const driven_event* last(int type) const;
  const std::vector<driven_event>& events() const { return events_; }

 private:
  void step();

  handler on_event_;
  std::vector<driven_event> events_;
};

}  // namespace sipua_test
