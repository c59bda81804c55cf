#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace bench {

// The stack listening on UDP 127.0.0.1 (a free port), with a thread of its own that takes the stack's events and
// answers every OPTIONS outside a call with 200, as an application would.
class StackResponder {
 public:
  // Throws std::runtime_error when the stack cannot start or listen.
  StackResponder();
  // Stops the thread and the stack.
  ~StackResponder();

  StackResponder(const StackResponder&) = delete;
  StackResponder& operator=(const StackResponder&) = delete;

  uint16_t port() const { return port_; }

 private:
  void answer_events();

  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread consumer_;
};

}  // namespace bench
