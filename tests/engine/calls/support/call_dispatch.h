// The SIP manager's dispatch of call events, in small: takes the stack's events, lets the stack act first under the
// lock, then calls the call handlers WITHOUT the lock (they take it themselves), as the main thread does.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sipua/sipua.h"

namespace calls_test {

struct handled_event {
  int type;
  int cid;
  int did;
  int status;  // of the response copy, 0 without one
  int result;  // the handler's result; kNotHandled for events no call handler takes
};

inline constexpr int kNotHandled = -1000;

class CallDispatch {
 public:
  // The default codec orders unless given.
  CallDispatch();
  CallDispatch(std::string audio_order, std::string video_order);

  bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds within);
  // Until `occurrences` events of the type have been handled.
  bool run_until_type(int type, std::chrono::milliseconds within, int occurrences = 1);
  void run_for(std::chrono::milliseconds window);

  int count(int type) const;
  // The newest handled event of the type, or null.
  const handled_event* last(int type) const;

  // From now on each event goes to the table's own dispatcher, engine::call_action (empty codec orders).
  void through_call_action() { through_call_action_ = true; }

  // Called after each handler with the event (still valid), without the lock.
  std::function<void(const sipua::sipua_event&, int result)> after;

 private:
  void step();
  int dispatch(const sipua::sipua_event& event);

  std::string audio_order_;
  std::string video_order_;
  std::vector<handled_event> handled_;
  bool through_call_action_ = false;
};

}  // namespace calls_test
