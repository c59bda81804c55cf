// The presence tables with a real baresip (its presence module) on loopback, the stack running for real and its
// events handed to the tables as the SIP event thread hands them.
//
// Scenarios (RFC 6665, RFC 3856, RFC 3863, RFC 3903):
// - baresip watching the user, straight to the stack or relayed by kamailio as a registrar: its SUBSCRIBE takes a
//   watcher slot and gets 202 (RFC 6665 4.2.1.1); each own state set by jinsubscription_SetMyState and notified as
//   the request layer does reaches it as an active NOTIFY whose document is byte for byte the program's document
//   for that state and valid PIDF, and baresip shows the contact online or offline;
// - baresip's unsubscribe when it quits (Expires 0, RFC 6665 4.2.1.4) gives 1 and frees the watcher's slot;
// - the open and closed states baresip PUBLISHes through kamailio's presence server reach the contact's slot in
//   jsubscriptions as online (2) and closed (8).
#include "support/baresip_presence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/calls/presence.h"
#include "peers/baresip.h"
#include "peers/find_program.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "presence/pidf_document.h"
#include "support/pidf_schema.h"
#include "support/presence_events.h"
#include "support/stack_fixture.h"
#include "support/subscription_loop.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

constexpr auto kSipTimeout = 5s;
constexpr const char* kUser = "tvx";

class BaresipPresenceTables : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    if (!peers::find_program("kamailio", {"/usr/sbin"})) GTEST_SKIP() << "kamailio is not installed";
    if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
    StackFixture::SetUp();
    presence_test::clear_presence_tables();
    // Contacts name the loopback address, where kamailio and baresip reach the stack.
    locked([] { ASSERT_EQ(sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0); });
    // The event thread's part for watchers; the loop hands the contact subscriptions' events to their table.
    loop = presence_test::SubscriptionLoop{};
    seen.clear();
    loop.observer = [this](const sipua::sipua_event& event) {
      const int result = event.type == sipua::SIPUA_IN_SUBSCRIPTION_NEW ? jinsubscription_new(&event) : 0;
      seen.push_back({event.type, result});
    };
  }

  void TearDown() override {
    baresip.reset();
    StackFixture::TearDown();
    kamailio.reset();
    presence_test::clear_presence_tables();
  }

  std::string server() const { return "127.0.0.1:" + std::to_string(kamailio->port()); }

  struct seen_event {
    int type;
    int watcher_result;  // jinsubscription_new's result for a watcher's SUBSCRIBE
  };

  // Steps the event loop until an event seen from now on satisfies the condition; whether one did in time.
  bool step_until(const std::function<bool(const seen_event&)>& condition,
                  std::chrono::milliseconds within = kSipTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (size_t checked = seen.size(); std::chrono::steady_clock::now() < deadline;) {
      loop.step();
      for (; checked < seen.size(); ++checked)
        if (condition(seen[checked])) return true;
    }
    return false;
  }

  // Starts baresip watching the user at the presentity and hands its SUBSCRIBE to the watchers table: the table's
  // result, nullopt when no SUBSCRIBE came.
  std::optional<int> start_watcher(const std::string& presentity) {
    baresip = peers::Baresip::start({.presence = true, .contacts = {{presentity, true}}, .sip_trace = true});
    EXPECT_NE(baresip, nullptr) << "baresip did not start; see the test output";
    if (!baresip) return std::nullopt;
    std::optional<int> result;
    step_until([&](const seen_event& event) {
      if (event.type == sipua::SIPUA_IN_SUBSCRIPTION_NEW) result = event.watcher_result;
      return result.has_value();
    });
    return result;
  }

  // The final answer baresip got to its SUBSCRIBE, the 101 skipped.
  std::string final_subscribe_answer() {
    for (;;) {
      std::optional<std::string> answer = baresip->wait_for_response("SUBSCRIBE", kSipTimeout);
      if (!answer || peers::status_code(*answer) >= 200) return answer.value_or("");
    }
  }

  // A new own state told to every watcher, as the request layer does; the NOTIFY baresip got, once answered.
  std::optional<std::string> tell_watchers(int state) {
    jinsubscription_SetMyState(state);
    for (int position = 0; std::optional<jinsubscription> slot = jinsubscription_find_insubscription(position);
         ++position)
      EXPECT_EQ(__jinsubscription_send_notify(slot->did, sipua::SIPUA_SS_ACTIVE, 0, state, "presence"), 0);
    std::optional<std::string> notify = baresip->wait_for_request("NOTIFY", kSipTimeout);
    // The next NOTIFY may only go once this one is answered.
    EXPECT_TRUE(step_until([](const seen_event& event) { return event.type == sipua::SIPUA_NOTIFICATION_ANSWERED; }));
    return notify;
  }

  std::unique_ptr<peers::Kamailio> kamailio;
  std::unique_ptr<peers::Baresip> baresip;
  presence_test::SubscriptionLoop loop;
  std::vector<seen_event> seen;
};

TEST_F(BaresipPresenceTables, WatcherIsAcceptedAndToldEachOwnState) {
  for (bool relayed : {false, true}) {
    SCOPED_TRACE(relayed ? "relayed by kamailio" : "directly");
    TearDown();
    SetUp();
    const std::string presentity = sipua_test::stack_presentity(kUser, stack_port(), relayed ? &kamailio : nullptr);
    ASSERT_FALSE(presentity.empty());
    ASSERT_EQ(start_watcher(presentity), 0);
    EXPECT_EQ(peers::status_code(final_subscribe_answer()), 202);
    std::optional<jinsubscription> slot = jinsubscription_find_insubscription(0);
    ASSERT_TRUE(slot.has_value());
    EXPECT_STREQ(slot->remote_user, "tester");
    EXPECT_STREQ(slot->remote_host, "127.0.0.1");

    struct state_case {
      int state;
      const char* shown;  // by baresip's contact list
    } states[] = {{PRESENCE_ONLINE, "Online"},
                  {PRESENCE_AWAY, "Online"},
                  {PRESENCE_BUSY, "Online"},
                  {PRESENCE_CLOSED, "Offline"}};
    for (const state_case& c : states) {
      SCOPED_TRACE(c.state);
      std::optional<std::string> notify = tell_watchers(c.state);
      ASSERT_TRUE(notify) << "see " << baresip->log_path();
      EXPECT_EQ(peers::header_value(*notify, "Content-Type"), "application/pidf+xml");
      EXPECT_EQ(peers::header_value(*notify, "Event"), "presence");
      const std::string document = peers::message_body(*notify);
      EXPECT_EQ(document, pidf_document(c.state, c.state, presentity));
      EXPECT_TRUE(presence_test::valid_pidf(document));
      EXPECT_TRUE(baresip->wait_for_contact_status(presentity, c.shown, kSipTimeout));
    }
  }
}

TEST_F(BaresipPresenceTables, UnsubscribeWhenBaresipQuitsFreesTheSlot) {
  ASSERT_EQ(start_watcher("sip:" + std::string(kUser) + "@127.0.0.1:" + std::to_string(stack_port())), 0);
  ASSERT_EQ(jinsubscription_get_number_of_pending_insubscriptions(), 1);
  // baresip unsubscribes first and exits once that is answered, so it is only asked here.
  baresip->quit(0ms);
  EXPECT_TRUE(step_until([](const seen_event& event) {
    return event.type == sipua::SIPUA_IN_SUBSCRIPTION_NEW && event.watcher_result == 1;
  }));
  EXPECT_EQ(jinsubscription_get_number_of_pending_insubscriptions(), 0);
  EXPECT_TRUE(baresip->quit(3s)) << "the unsubscribe was answered";
}

TEST_F(BaresipPresenceTables, StatesBaresipPublishesReachTheContactsSlot) {
  sipua_test::PublishingBaresip publishing = sipua_test::start_publishing_baresip();
  ASSERT_NE(publishing.baresip, nullptr);
  kamailio = std::move(publishing.kamailio);
  baresip = std::move(publishing.baresip);
  const int sid = sipua_test::subscribe_to_baresip(*kamailio, kUser);
  ASSERT_GT(sid, 0);
  EXPECT_TRUE(loop.online_is(sid, PRESENCE_ONLINE));
  ASSERT_TRUE(baresip->set_presence(false));
  EXPECT_TRUE(loop.online_is(sid, PRESENCE_CLOSED));
  ASSERT_TRUE(baresip->set_presence(true));
  EXPECT_TRUE(loop.online_is(sid, PRESENCE_ONLINE));
}

}  // namespace
}  // namespace engine
