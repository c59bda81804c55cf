// Collects the events the stack queues, for tests that check which events a message produced.
#pragma once

#include <osipparser2/osip_parser.h>

#include <chrono>
#include <string>
#include <vector>

#include "sipua/sipua.h"

namespace sipua_test {

struct seen_event {
  int type;
  int cid;
  int did;
  int tid;
  std::string request_method;  // empty without a request copy
  bool has_ack;
  int response_status;  // 0 without a response copy
  int sid;
  int nid;
  int ss_status;
  int ss_reason;
  int duplicate;
  std::string request_body;  // the first body of the request copy, empty without one
};

class EventLog {
 public:
  // Takes the queued events until one of the type was seen or the time is up; true when it was seen.
  bool wait_for(int type, std::chrono::milliseconds within = std::chrono::milliseconds(3000)) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (count(type) == 0 && std::chrono::steady_clock::now() < deadline) take(50);
    return count(type) > 0;
  }

  // Takes whatever arrives within the window.
  void settle(std::chrono::milliseconds window = std::chrono::milliseconds(300)) {
    auto deadline = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < deadline) take(20);
  }

  int count(int type) const {
    int found = 0;
    for (const seen_event& event : events_)
      if (event.type == type) ++found;
    return found;
  }

  // The newest event of the type, or null.
  const seen_event* last(int type) const {
    for (auto event = events_.rbegin(); event != events_.rend(); ++event)
      if (event->type == type) return &*event;
    return nullptr;
  }

  const seen_event* first(int type) const {
    for (const seen_event& event : events_)
      if (event.type == type) return &event;
    return nullptr;
  }

  // Every event of the type, oldest first.
  std::vector<seen_event> all(int type) const {
    std::vector<seen_event> found;
    for (const seen_event& event : events_)
      if (event.type == type) found.push_back(event);
    return found;
  }

  // Positions of the types in arrival order, for checks of their order.
  std::vector<int> types() const {
    std::vector<int> result;
    for (const seen_event& event : events_) result.push_back(event.type);
    return result;
  }

 private:
  void take(int milliseconds) {
    sipua::sipua_event* event = sipua::sipua_event_wait(0, milliseconds);
    if (event == nullptr) return;
    std::string method =
        event->request != nullptr && event->request->sip_method != nullptr ? event->request->sip_method : "";
    int status = event->response != nullptr ? event->response->status_code : 0;
    osip_body_t* body = nullptr;
    if (event->request != nullptr) osip_message_get_body(event->request, 0, &body);
    std::string body_text = body != nullptr && body->body != nullptr ? std::string(body->body, body->length) : "";
    events_.push_back({event->type, event->cid, event->did, event->tid, method, event->ack != nullptr, status,
                       event->sid, event->nid, event->ss_status, event->ss_reason, event->duplicate, body_text});
    sipua::sipua_event_free(event);
  }

  std::vector<seen_event> events_;
};

}  // namespace sipua_test
