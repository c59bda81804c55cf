// The SIP event thread's passes: what happens to one event between the stack's queue and its release.
//
// Ownership: each operation takes the event over and frees it (sipua_event_free) once, after any hand-over to the
// main thread has returned. Locks: none held on entry; the stack's lock is taken around each stack call, never across
// a hand-over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/calls/phone_services.h"
#include "sipua/sipua.h"

namespace engine {

struct event_release {
  void operator()(sipua::sipua_event* event) const { sipua::sipua_event_free(event); }
};
using event_ptr = std::unique_ptr<sipua::sipua_event, event_release>;

// The way to the SIP manager on the main thread; each call waits until the main thread has run it.
class HandOver {
 public:
  HandOver(SipManager& delegate, media::MainThread& main_thread) : delegate_(delegate), main_thread_(main_thread) {}

  // SIPHandler with a copy of the event; its messages must stay valid until this returns.
  void SIPHandler(const sipua::sipua_event& event) const;
  void AddAuthInfo(std::vector<std::string> info) const;

 private:
  SipManager& delegate_;
  media::MainThread& main_thread_;
};

// One pass of the event loop after the wait (null: the wait gave none): credentials, the stack's own actions, then
// the re-typings and the treatment by type.
void run_event_pass(const HandOver& to, event_ptr event);

// The requests the thread answers itself: type 27 (outside dialogs) and type 18 (inside a call's dialog).
void answer_request_outside_dialog(const HandOver& to, event_ptr event);
void answer_request_in_call(const HandOver& to, event_ptr event);

// The remaining events by type: handed over, or freed, with the presence tables kept up to date.
void treat_by_type(const HandOver& to, event_ptr event);

// Frees the presence-table slot of the outgoing subscription, when one has the id.
void free_subscription_slot(int sid);

}  // namespace engine
