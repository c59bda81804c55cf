/*
 * Pumps stack events for contact subscriptions and passes on those the stack did not deal with
 * itself. A step shows one event to the observer, tries the default action under the stack's lock
 * and otherwise gives the event to the table, which frees a slot or runs the operation for the
 * event's type. The waiting methods drive these steps on the caller's thread, so the loop takes no
 * events between calls.
 */
#include "support/subscription_loop.h"

#include <osipparser2/osip_parser.h>

#include <cstdlib>

namespace presence_test {
namespace {

using engine::jsubscription;

// Whether the request asks to end the subscription ("expires" 0).
bool ends_subscription(const osip_message_t* request) {
  // The lookup returns the header's position, so 0 is a hit. A request without the header does not
  // end anything.
  osip_header_t* header = nullptr;
  return request != nullptr && osip_message_header_get_byname(request, "expires", 0, &header) >= 0 &&
         header != nullptr && header->hvalue != nullptr && std::atoi(header->hvalue) == 0;
}

int status_of(const sipua::sipua_event& event) { return event.response != nullptr ? event.response->status_code : 0; }

}  // namespace

int send_presence_subscribe(const std::string& to, const std::string& from) {
  osip_message_t* request = nullptr;
  int built =
      sipua::sipua_subscribe_build_initial_request(&request, to.c_str(), from.c_str(), nullptr, "presence", 600);
  return built != 0 ? built : sipua::sipua_subscribe_send_initial_request(request);
}

int hand_to_subscription_table(const sipua::sipua_event& event) {
  // Checked before the type, since the answer to an unsubscribe would otherwise go to
  // jsubscription_answered like that of a live subscription.
  if (event.sid > 0 && (event.ss_status == sipua::SIPUA_SS_TERMINATED || ends_subscription(event.request))) {
    std::optional<jsubscription> slot = engine::jsubscription_match_subscription(event.sid);
    return engine::jsubscription_remove(slot ? &*slot : nullptr);
  }
  switch (event.type) {
    case sipua::SIPUA_SUBSCRIPTION_PROCEEDING:
      return engine::jsubscription_proceeding(&event);
    case sipua::SIPUA_SUBSCRIPTION_ANSWERED:
      return engine::jsubscription_answered(&event);
    case sipua::SIPUA_SUBSCRIPTION_REDIRECTED:
      return engine::jsubscription_redirected(&event);
    case sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE:
      return engine::jsubscription_requestfailure(&event);
    case sipua::SIPUA_SUBSCRIPTION_SERVERFAILURE:
      return engine::jsubscription_serverfailure(&event);
    case sipua::SIPUA_SUBSCRIPTION_GLOBALFAILURE:
      return engine::jsubscription_globalfailure(&event);
    case sipua::SIPUA_SUBSCRIPTION_NOTIFY:
      return engine::jsubscription_notify(&event);
    default:
      return 0;
  }
}

void SubscriptionLoop::step(std::chrono::milliseconds wait) {
  sipua::sipua_event* event = sipua::sipua_event_wait(0, static_cast<int>(wait.count()));
  if (event == nullptr) return;
  if (observer) observer(*event);
  // Stays -1 when the lock cannot be taken, so the event then goes to the table.
  int action = -1;
  if (sipua::sipua_lock() == 0) {
    action = sipua::sipua_default_action(event);
    sipua::sipua_unlock();
  }
  if (action == 0) {
    handled_by_stack_.push_back(status_of(*event));
  } else {
    // Runs before the record is built, so slot_after shows what the operation left, empty once the
    // slot is freed.
    int result = hand_to_subscription_table(*event);
    handed_.push_back({event->type, event->sid, event->did, status_of(*event), result,
                       engine::jsubscription_match_subscription(event->sid)});
  }
  // Freed last, because both branches above still read the event.
  sipua::sipua_event_free(event);
}

bool SubscriptionLoop::slot_becomes(int sid, const SlotCondition& condition, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition(engine::jsubscription_match_subscription(sid))) return true;
    step();
  }
  // The last step may have met the condition just as time ran out, so it is tested once more. With
  // a wait of zero this is the only test.
  return condition(engine::jsubscription_match_subscription(sid));
}

bool SubscriptionLoop::online_is(int sid, int state) {
  return slot_becomes(
      sid, [state](const std::optional<jsubscription>& slot) { return slot && slot->online_status == state; });
}

// True at once for a sid that has no slot to begin with, so check first that the slot exists when
// its release is what matters.
bool SubscriptionLoop::freed(int sid, std::chrono::milliseconds within) {
  return slot_becomes(
      sid, [](const std::optional<jsubscription>& slot) { return !slot; }, within);
}

}  // namespace presence_test
