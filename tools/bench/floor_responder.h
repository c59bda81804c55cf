// The floor the transaction benchmark sets the stack beside: the least a UDP responder can do per request.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "peers/unique_fd.h"

namespace bench {

// How much of a SIP stack's work the floor does.
enum class FloorKind {
  bare,      // poll, recvfrom and sendto, the answer copied from the request's lines as text
  libosip2,  // the same with each message parsed and each answer built and printed by libosip2
};

// Answers every request on UDP 127.0.0.1 (a free port) with 200 and, to a SUBSCRIBE, sends a NOTIFY that ends the
// subscription with kClosedPresence; answers it gets (to its NOTIFYs) are read (and parsed by libosip2) and dropped.
// Keeps no state: no retransmission, no transaction. Its thread is its own; constructed and destroyed on one thread.
class FloorResponder {
 public:
  // Throws std::system_error when it cannot bind.
  explicit FloorResponder(FloorKind kind);
  // Stops its thread.
  ~FloorResponder();

  FloorResponder(const FloorResponder&) = delete;
  FloorResponder& operator=(const FloorResponder&) = delete;

  uint16_t port() const { return port_; }

 private:
  void answer_datagrams();

  FloorKind kind_;
  peers::UniqueFd socket_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace bench
