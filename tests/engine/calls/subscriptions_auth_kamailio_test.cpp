// Contact subscriptions through a real kamailio presence server that challenges SUBSCRIBE, knows only some
// presentities, and takes more subscriptions than the engine's table holds. The stack's events reach the table as
// the SIP event thread hands them: the stack's automatic action first, the table only when that sent nothing.
//
// Scenarios (RFC 6665 4.1.2, RFC 3261 22.2 and 22.3, RFC 2617 3.2.2):
// - a SUBSCRIBE challenged with 401 (WWW-Authenticate) or 407 (Proxy-Authenticate) takes no slot for the challenge,
//   is resent by the stack with the stored credentials, and its subscription takes a slot with the answer's status
//   and reaches online; the unsubscribe, challenged in turn or not, frees the slot;
// - a SUBSCRIBE to an unknown presentity gets 404: no slot is taken, and the subscription can be removed;
// - 101 subscriptions at once: the first 100 take the slots and reach online, the 101st gets none (its answer and
//   NOTIFYs give -1) and the others keep theirs.
#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/calls/presence.h"
#include "support/kamailio_presence.h"

namespace engine {
namespace {

using presence_test::HandedEvent;

constexpr const char* kWatcher = "bob";
constexpr const char* kPassword = "bob-secret";
// Short, so that a refresh's cached credentials go stale and the refresh is challenged in turn.
constexpr int kNonceSeconds = 1;

struct ChallengeCase {
  peers::SubscribeChallenge challenge;
  int status;
};

class ChallengedSubscriptions : public presence_test::KamailioPresenceTest,
                                public ::testing::WithParamInterface<ChallengeCase> {
 protected:
  peers::KamailioOptions options() const override {
    peers::KamailioOptions server;
    server.accounts = {{kWatcher, kPassword}};
    server.subscribe_challenge = GetParam().challenge;
    server.nonce_expire = kNonceSeconds;
    return server;
  }

  // A subscription of the watcher to alice that has reached online.
  int online_subscription() {
    locked([] {
      ASSERT_EQ(sipua::sipua_add_authentication_info(kWatcher, kWatcher, kPassword, nullptr, "127.0.0.1"), 0);
    });
    publish("alice", "open");
    int sid = subscribe(kWatcher, "alice");
    EXPECT_GT(sid, 0);
    EXPECT_TRUE(loop.online_is(sid, PRESENCE_ONLINE));
    return sid;
  }

  // The refresh the stack sends before a subscription runs out, in the slot's dialog.
  void refresh(int did) {
    locked([&] {
      osip_message_t* request = nullptr;
      ASSERT_EQ(sipua::sipua_subscribe_build_refresh_request(did, &request), 0);
      osip_message_set_header(request, "Expires", "600");
      osip_message_set_header(request, "Event", "presence");
      ASSERT_EQ(sipua::sipua_subscribe_send_refresh_request(did, request), 0);
    });
  }

  int challenges_resent() const {
    const std::vector<int>& resent = loop.handled_by_stack();
    return static_cast<int>(std::count(resent.begin(), resent.end(), GetParam().status));
  }
};

TEST_P(ChallengedSubscriptions, ResentWithCredentialsAndReachOnline) {
  int sid = online_subscription();
  ASSERT_TRUE(
      loop.slot_becomes(sid, [](const std::optional<jsubscription>& slot) { return slot && slot->status_code > 0; }));

  EXPECT_GE(challenges_resent(), 1);
  for (const HandedEvent& event : loop.handed()) {
    EXPECT_NE(event.status_code, GetParam().status) << "a challenge reached the table";
  }
  jsubscription slot = *jsubscription_match_subscription(sid);
  EXPECT_TRUE(slot.status_code == 200 || slot.status_code == 202) << slot.status_code;
  EXPECT_EQ(std::string(slot.remote_uri).find(uri("alice")), 0u) << slot.remote_uri;

  jsubscription_close(sid);
  EXPECT_TRUE(loop.freed(sid));
}

TEST_P(ChallengedSubscriptions, ChallengedRefreshKeepsTheSlot) {
  int sid = online_subscription();
  ASSERT_TRUE(
      loop.slot_becomes(sid, [](const std::optional<jsubscription>& slot) { return slot && slot->status_code > 0; }));
  jsubscription before = *jsubscription_match_subscription(sid);
  int challenged = challenges_resent();
  size_t seen = loop.handed().size();

  std::this_thread::sleep_for(std::chrono::seconds(kNonceSeconds + 1));
  refresh(before.did);
  ASSERT_TRUE(sipua_test::eventually(
      [&] {
        loop.step();
        return loop.handed().size() > seen && loop.handed().back().type == sipua::SIPUA_SUBSCRIPTION_ANSWERED;
      },
      std::chrono::milliseconds(5000)));
  EXPECT_GT(challenges_resent(), challenged);
  for (size_t index = seen; index < loop.handed().size(); ++index) {
    const HandedEvent& event = loop.handed()[index];
    EXPECT_NE(event.status_code, GetParam().status) << "a challenge reached the table";
    ASSERT_TRUE(event.slot_after) << sipua::sipua_event_name(event.type);
    EXPECT_EQ(event.slot_after->did, before.did);
    EXPECT_EQ(event.slot_after->online_status, PRESENCE_ONLINE);
  }
  jsubscription after = *jsubscription_match_subscription(sid);
  EXPECT_TRUE(after.status_code == 200 || after.status_code == 202) << after.status_code;
  // The refresh's To carries the dialog's tag.
  EXPECT_NE(std::string(after.remote_uri).find(";tag="), std::string::npos) << after.remote_uri;
}

INSTANTIATE_TEST_SUITE_P(Challenges, ChallengedSubscriptions,
                         ::testing::Values(ChallengeCase{peers::SubscribeChallenge::www, 401},
                                           ChallengeCase{peers::SubscribeChallenge::proxy, 407}),
                         [](const ::testing::TestParamInfo<ChallengeCase>& info) {
                           return "Status" + std::to_string(info.param.status);
                         });

class KnownPresentities : public presence_test::KamailioPresenceTest {
 protected:
  peers::KamailioOptions options() const override {
    peers::KamailioOptions server;
    server.presentities = {"alice"};
    return server;
  }
};

TEST_F(KnownPresentities, UnknownPresentityGets404AndNoSlot) {
  int sid = subscribe(kWatcher, "nobody");
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(sipua_test::eventually(
      [&] {
        loop.step();
        return !loop.handed().empty();
      },
      std::chrono::milliseconds(5000)));
  const HandedEvent& failure = loop.handed().front();
  EXPECT_EQ(failure.type, sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE);
  EXPECT_EQ(failure.sid, sid);
  EXPECT_EQ(failure.status_code, 404);
  EXPECT_EQ(failure.table_result, -1);
  EXPECT_FALSE(failure.slot_after);
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), 0);
  // The application removes a subscription that got 404.
  locked([&] { EXPECT_EQ(sipua::sipua_subscribe_remove(sid), 0); });
}

using FullTableThroughKamailio = presence_test::KamailioPresenceTest;

TEST_F(FullTableThroughKamailio, HundredAndFirstSubscriptionGetsNoSlot) {
  publish("alice", "open");
  std::vector<int> sids;
  for (int contact = 0; contact < kPresenceSlots; ++contact) {
    sids.push_back(subscribe("watcher" + std::to_string(contact), "alice"));
    ASSERT_GT(sids.back(), 0);
    loop.step(std::chrono::milliseconds(1));
  }
  for (int sid : sids) ASSERT_TRUE(loop.online_is(sid, PRESENCE_ONLINE)) << sid;
  ASSERT_EQ(jsubscription_get_number_of_pending_subscriptions(), kPresenceSlots);

  int extra = subscribe("watcher-extra", "alice");
  ASSERT_GT(extra, 0);
  auto extra_events = [&] {
    return std::count_if(loop.handed().begin(), loop.handed().end(),
                         [&](const HandedEvent& event) { return event.sid == extra; });
  };
  // Its answer and its first NOTIFY.
  ASSERT_TRUE(sipua_test::eventually(
      [&] {
        loop.step();
        return extra_events() >= 2;
      },
      std::chrono::milliseconds(5000)));
  for (const HandedEvent& event : loop.handed()) {
    if (event.sid != extra) continue;
    EXPECT_EQ(event.table_result, -1) << sipua::sipua_event_name(event.type);
    EXPECT_FALSE(event.slot_after);
  }
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), kPresenceSlots);
  for (int sid : sids) EXPECT_EQ(jsubscription_match_subscription(sid)->online_status, PRESENCE_ONLINE) << sid;
}

}  // namespace
}  // namespace engine
