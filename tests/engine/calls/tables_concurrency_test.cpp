// Both presence tables used at once from an event thread (writing, as the SIP event thread does) and the main thread
// (reading and choosing states, as the SIP manager does). Run under ThreadSanitizer too (the tsan preset).
//
// Scenarios: answers, NOTIFYs and failures of contact subscriptions and watcher events written while lookups,
// counts and own-state changes run; every copy handed out is of a slot in use and whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/calls/presence.h"
#include "support/presence_events.h"

namespace engine {
namespace {

constexpr int kRounds = 600;

void write_like_the_event_thread() {
  presence_test::HandEvent answered(sipua::SIPUA_SUBSCRIPTION_ANSWERED, 1, 1);
  answered.with_subscribe("bob", "example.com").with_response(200, "OK");
  presence_test::HandEvent notify(sipua::SIPUA_SUBSCRIPTION_NOTIFY, 1, 1);
  notify.with_notify("application/pidf+xml", "<basic>open</basic>").with_state(sipua::SIPUA_SS_ACTIVE);
  presence_test::HandEvent failed(sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE, 1, 1);
  failed.with_response(404, "Not Found");
  for (int round = 0; round < kRounds; ++round) {
    int id = round % 130 + 1;
    for (presence_test::HandEvent* event : {&answered, &notify, &failed}) event->with_ids(id, id);
    jsubscription_answered(answered.get());
    jsubscription_notify(notify.get());
    jinsubscription_proceeding(answered.get());
    if (round % 3 == 0) {
      jsubscription_requestfailure(failed.get());
      jinsubscription_closed(failed.get());
    }
  }
}

TEST(PresenceTablesConcurrency, LookupsSeeWholeSlotsWhileTheEventThreadWrites) {
  presence_test::clear_presence_tables();
  std::atomic<bool> writing{true};
  std::thread event_thread([&] {
    write_like_the_event_thread();
    writing = false;
  });
  int looked_up = 0;
  while (writing) {
    for (int position = 0; position < kPresenceSlots; position += 7) {
      if (std::optional<jsubscription> slot = jsubscription_find_subscription(position)) {
        EXPECT_NE(slot->state, 0);
        EXPECT_EQ(slot->sid, slot->did);
        EXPECT_STREQ(slot->remote_uri, "<sip:bob@example.com>");
        ++looked_up;
      }
      if (std::optional<jinsubscription> watcher = jinsubscription_find_insubscription(position))
        EXPECT_EQ(watcher->nid, watcher->did);
    }
    if (std::optional<jsubscription> slot = jsubscription_match_subscription(looked_up % 130 + 1))
      EXPECT_LE(slot->online_status, PRESENCE_CLOSED);
    EXPECT_LE(jsubscription_get_number_of_pending_subscriptions(), kPresenceSlots);
    EXPECT_LE(jinsubscription_get_number_of_pending_insubscriptions(), kPresenceSlots);
    EXPECT_EQ(jinsubscription_get_for_user("nobody", nullptr), 0);
    jinsubscription_SetMyState(looked_up % 9);
    EXPECT_LE(jinsubscription_MyState(), PRESENCE_CLOSED);
  }
  event_thread.join();
  EXPECT_GT(looked_up, 0);
  presence_test::clear_presence_tables();
}

}  // namespace
}  // namespace engine
