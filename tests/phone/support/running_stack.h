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

 private:
  uint16_t port_ = 0;
};

}  // namespace phone_test
