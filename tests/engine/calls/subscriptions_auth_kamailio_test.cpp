// Contact subscriptions through a real kamailio presence server that challenges SUBSCRIBE, knows only some
// presentities, and takes more subscriptions than the engine's table holds. The stack's events reach the table as
// the SIP event thread hands them: the stack's automatic action first, the table only when that sent nothing.
//
// Scenarios (RFC 6665 4.1.2, RFC 3261 22.2 and 22.3, RFC 2617 3.2.2):
// - a SUBSCRIBE challenged with 401 (WWW-Authenticate) or 407 (Proxy-Authenticate) takes no slot for the challenge,
//   is resent by the stack with the stored credentials, and its subscription takes a slot with the answer's status
//   and reaches online; the unsubscribe frees the slot; a refresh whose cached nonce has gone stale is challenged
//   in turn and resent, and the slot stays in use with its state, taking the dialog's To tag; with a wrong password
//   the stack gives up its resends and the challenge that reaches the table leaves the slot unchanged;
// - a SUBSCRIBE to an unknown presentity gets 404: no slot is taken, and the subscription can be removed; a refresh
//   for a presentity the server no longer knows gets 404 and frees the slot;
// - 101 subscriptions at once: the first 100 take the slots and reach online, the 101st gets none (its answer and
//   NOTIFYs give -1) and the others keep theirs; once one is closed, the 101st's next NOTIFY takes the free slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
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

void PrintTo(const ChallengeCase& c, std::ostream* out) { *out << "challenge " << c.status; }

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

  // The slot of a subscription of the watcher to alice that has been answered and has reached online; none when
  // it did not get there.
  std::optional<jsubscription> online_subscription() {
    locked([] {
      ASSERT_EQ(sipua::sipua_add_authentication_info(kWatcher, kWatcher, kPassword, nullptr, "127.0.0.1"), 0);
    });
    publish("alice", "open");
    int sid = subscribe(kWatcher, "alice");
    bool ready =
        sid > 0 && loop.online_is(sid, PRESENCE_ONLINE) &&
        loop.slot_becomes(sid, [](const std::optional<jsubscription>& slot) { return slot && slot->status_code > 0; });
    return ready ? jsubscription_match_subscription(sid) : std::nullopt;
  }

  // Lets the cached nonce go stale, sends a refresh in the dialog, and steps until an event handed to the table
  // after it satisfies the condition; the index of the first event handed after the refresh, or none.
  std::optional<size_t> stale_refresh(int did, const std::function<bool(const HandedEvent&)>& until) {
    size_t seen = loop.handed().size();
    std::this_thread::sleep_for(std::chrono::seconds(kNonceSeconds + 1));
    refresh(did);
    bool reached = sipua_test::eventually(
        [&] {
          loop.step();
          return loop.handed().size() > seen && until(loop.handed().back());
        },
        std::chrono::milliseconds(8000));
    return reached ? std::optional<size_t>(seen) : std::nullopt;
  }

  int challenges_resent() const {
    const std::vector<int>& resent = loop.handled_by_stack();
    return static_cast<int>(std::count(resent.begin(), resent.end(), GetParam().status));
  }
};

TEST_P(ChallengedSubscriptions, ResentWithCredentialsAndReachOnline) {
  std::optional<jsubscription> slot = online_subscription();
  ASSERT_TRUE(slot);

  EXPECT_GE(challenges_resent(), 1);
  for (const HandedEvent& event : loop.handed()) {
    EXPECT_NE(event.status_code, GetParam().status) << "a challenge reached the table";
  }
  EXPECT_TRUE(slot->status_code == 200 || slot->status_code == 202) << slot->status_code;
  EXPECT_EQ(std::string(slot->remote_uri).find(uri("alice")), 0u) << slot->remote_uri;

  jsubscription_close(slot->sid);
  EXPECT_TRUE(loop.freed(slot->sid));
}

TEST_P(ChallengedSubscriptions, ChallengedRefreshKeepsTheSlot) {
  std::optional<jsubscription> before = online_subscription();
  ASSERT_TRUE(before);
  int challenged = challenges_resent();

  std::optional<size_t> first = stale_refresh(
      before->did, [](const HandedEvent& event) { return event.type == sipua::SIPUA_SUBSCRIPTION_ANSWERED; });
  ASSERT_TRUE(first);
  EXPECT_GT(challenges_resent(), challenged);
  for (size_t index = *first; index < loop.handed().size(); ++index) {
    const HandedEvent& event = loop.handed()[index];
    EXPECT_NE(event.status_code, GetParam().status) << "a challenge reached the table";
    ASSERT_TRUE(event.slot_after) << sipua::sipua_event_name(event.type);
    EXPECT_EQ(event.slot_after->did, before->did);
    EXPECT_EQ(event.slot_after->online_status, PRESENCE_ONLINE);
  }
  jsubscription after = *jsubscription_match_subscription(before->sid);
  EXPECT_TRUE(after.status_code == 200 || after.status_code == 202) << after.status_code;
  // The refresh's To carries the dialog's tag.
  EXPECT_NE(std::string(after.remote_uri).find(";tag="), std::string::npos) << after.remote_uri;
}

TEST_P(ChallengedSubscriptions, RefreshRefusedForWrongPasswordKeepsTheSlotUnchanged) {
  std::optional<jsubscription> before = online_subscription();
  ASSERT_TRUE(before);
  locked([] {
    sipua::sipua_clear_authentication_info();
    ASSERT_EQ(sipua::sipua_add_authentication_info(kWatcher, kWatcher, "wrong", nullptr, "127.0.0.1"), 0);
  });

  // The stack gives up after its resends; the last challenge reaches the table.
  ASSERT_TRUE(
      stale_refresh(before->did, [](const HandedEvent& event) { return event.status_code == GetParam().status; }));
  const HandedEvent& refused = loop.handed().back();
  EXPECT_EQ(refused.type, sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE);
  EXPECT_EQ(refused.table_result, 0);
  ASSERT_TRUE(refused.slot_after);
  EXPECT_EQ(refused.slot_after->status_code, before->status_code);
  EXPECT_EQ(refused.slot_after->state, before->state);
  EXPECT_EQ(refused.slot_after->online_status, PRESENCE_ONLINE);
  EXPECT_STREQ(refused.slot_after->remote_uri, before->remote_uri);
  EXPECT_GE(challenges_resent(), 2);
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

TEST_F(KnownPresentities, RefreshAfterThePresentityIsGoneGets404AndFreesTheSlot) {
  publish("alice", "open");
  int sid = subscribe(kWatcher, "alice");
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(loop.online_is(sid, PRESENCE_ONLINE));
  ASSERT_TRUE(
      loop.slot_becomes(sid, [](const std::optional<jsubscription>& slot) { return slot && slot->status_code > 0; }));
  ASSERT_TRUE(kamailio->forget_presentity("alice"));

  refresh(jsubscription_match_subscription(sid)->did);
  ASSERT_TRUE(loop.freed(sid, std::chrono::milliseconds(5000)));
  const HandedEvent& failure = loop.handed().back();
  EXPECT_EQ(failure.type, sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE);
  EXPECT_EQ(failure.status_code, 404);
  EXPECT_EQ(failure.table_result, 0);
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), 0);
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

  // Once a slot is free, the next NOTIFY of the subscription without one takes it.
  jsubscription_close(sids.front());
  ASSERT_TRUE(loop.freed(sids.front()));
  publish("alice", "closed");
  EXPECT_TRUE(loop.online_is(extra, PRESENCE_CLOSED));
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), kPresenceSlots);
}

}  // namespace
}  // namespace engine
