// Contact subscriptions kept in the engine's table while a real kamailio presence server (presence, presence_xml)
// answers them; the stack's events are handed to the table as the SIP event thread hands them.
//
// Scenarios (RFC 6665, RFC 3903, RFC 3863):
// - a SUBSCRIBE answered 200 or 202 takes a slot, also when its first NOTIFY comes before the answer; the NOTIFYs
//   of the states another account publishes give online (2) and closed (8);
// - the documents this phone publishes for its own states with an activity (busy, away, on the phone), published by
//   another account of ours, give those states;
// - jsubscription_close sends the refresh with Expires 0 and the end of the subscription frees the slot (4.1.2.3);
// - jsubscription_close_all closes the contacts on the account's host ("127.0.0.1:port" included) and keeps them for
//   a host that only contains it ("27.0.0.1"): the kept subscription still gets the states published after it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/calls/presence.h"
#include "presence/pidf_document.h"
#include "support/kamailio_presence.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

using SubscriptionsThroughKamailio = presence_test::KamailioPresenceTest;

TEST_F(SubscriptionsThroughKamailio, PublishedStatesReachTheSlotAndCloseFreesIt) {
  publish("alice", "open");
  int sid = subscribe("bob", "alice");
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(loop.online_is(sid, PRESENCE_ONLINE));
  // kamailio sends its first NOTIFY beside the 200, so the NOTIFY may take the slot before the answer fills it.
  ASSERT_TRUE(
      loop.slot_becomes(sid, [](const std::optional<jsubscription>& slot) { return slot && slot->status_code > 0; }));
  jsubscription slot = *jsubscription_match_subscription(sid);
  EXPECT_TRUE(slot.status_code == 200 || slot.status_code == 202) << slot.status_code;
  EXPECT_EQ(std::string(slot.remote_uri).find(uri("alice")), 0u) << slot.remote_uri;

  publish("alice", "closed");
  EXPECT_TRUE(loop.online_is(sid, PRESENCE_CLOSED));

  jsubscription_close(sid);
  EXPECT_TRUE(loop.freed(sid));
}

TEST_F(SubscriptionsThroughKamailio, OwnStatesWithAnActivityReachTheSlot) {
  publish("erin", "open");
  int sid = subscribe("bob", "erin");
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(loop.online_is(sid, PRESENCE_ONLINE));
  for (int state : {PRESENCE_BUSY, PRESENCE_AWAY, PRESENCE_ON_THE_PHONE}) {
    SCOPED_TRACE("state " + std::to_string(state));
    publish_document("erin", pidf_document(PRESENCE_ONLINE, state, "sip:erin@127.0.0.1"));
    EXPECT_TRUE(loop.online_is(sid, state));
  }
}

TEST_F(SubscriptionsThroughKamailio, CloseAllTakesOnlyTheAccountsHost) {
  publish("carol", "open");
  int sid = subscribe("bob", "carol");
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(loop.online_is(sid, PRESENCE_ONLINE));

  jsubscription_close_all("27.0.0.1");
  EXPECT_FALSE(loop.freed(sid, 1500ms));
  ASSERT_TRUE(jsubscription_match_subscription(sid).has_value());
  // The subscription still runs at the server: a state published now reaches the slot. The state the slot already
  // holds proves nothing of the kind; it follows kamailio's NOTIFYs, and the first one may carry no document.
  publish("carol", "closed");
  EXPECT_TRUE(loop.online_is(sid, PRESENCE_CLOSED));

  jsubscription_close_all(("127.0.0.1:" + std::to_string(kamailio->port())).c_str());
  EXPECT_TRUE(loop.freed(sid));
}

}  // namespace
}  // namespace engine
