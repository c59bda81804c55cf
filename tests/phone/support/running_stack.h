// The SIP stack running on a loopback UDP port for the request layer's tests, with every message it sends recorded
// through its message hook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phone_test {

class RunningStack {
 public:
  // Starts the stack (fails the test when it cannot).
  RunningStack();
  // Quits it.
  ~RunningStack();
  RunningStack(const RunningStack&) = delete;
  RunningStack& operator=(const RunningStack&) = delete;

  uint16_t port() const { return port_; }
  // Every message sent so far, as text, oldest first.
  static std::vector<std::string> sent();
  // The newest sent request of the method; empty when none.
  static std::string last_request(const std::string& method);
  // Sends an OPTIONS of its own and waits until the worker put it on the wire: what was queued before it is on the
  // wire by then too, so a request missing from sent() was not sent. False when it did not go out within the bound.
  bool flush_queued_requests();

 private:
  uint16_t port_ = 0;
  int flushes_ = 0;
};

}  // namespace phone_test
