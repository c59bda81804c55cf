#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "sipua/sipua.h"

namespace bench {

// Called with each event on the responder's thread, with the stack's lock held; the event stays the responder's.
using EventAnswer = std::function<void(const sipua::sipua_event&)>;

// The stack listening on UDP 127.0.0.1 (a free port), with a thread of its own that takes the stack's events as an
// application would and hands each to `answer`.
class StackResponder {
 public:
  // Throws std::runtime_error when the stack cannot start or listen.
  // A rule with a status function answers OPTIONS on the stack's worker before `answer` would see them. The stack
  // listens over `protocol` (IPPROTO_UDP or IPPROTO_TCP).
  StackResponder(EventAnswer answer, const sipua::sipua_options_rule& options_rule, int protocol = IPPROTO_UDP);
  // Stops the thread and the stack.
  ~StackResponder();

  StackResponder(const StackResponder&) = delete;
  StackResponder& operator=(const StackResponder&) = delete;

  uint16_t port() const { return port_; }

 private:
  void answer_events();

  EventAnswer answer_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread consumer_;
};

// Answers every OPTIONS outside a call with 200.
void answer_options(const sipua::sipua_event& event);
// The same as a rule for the stack's worker.
int options_status(void* context);
// Answers every new call with 200 and an audio answer; the stack itself takes the ACK and answers the BYE.
void answer_calls(const sipua::sipua_event& event);
// Answers every MESSAGE outside a call with 200.
void answer_messages(const sipua::sipua_event& event);
// Answers every new watcher's SUBSCRIBE with 200 and a NOTIFY that ends the subscription with a closed PIDF
// document (kClosedPresence), as a presence fetch (Expires 0) asks.
void answer_subscriptions(const sipua::sipua_event& event);

// The PIDF document of a closed presence that the benchmarks' NOTIFYs carry.
inline constexpr const char* kClosedPresence =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:tester@127.0.0.1\">\r\n"
    "<tuple id=\"bench\"><status><basic>closed</basic></status></tuple>\r\n</presence>\r\n";

}  // namespace bench
