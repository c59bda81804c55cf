// A contact subscription against a SIPp presence server (subscriptions_notify_first.xml) that sends its first
// NOTIFY before the 200 to the SUBSCRIBE; the stack's events reach the engine's table as the SIP event thread hands
// them.
//
// Scenarios (RFC 6665 4.1.2.4, 4.2.1, 4.4.1; RFC 3863):
// - the early NOTIFY takes a slot with its subscription state and what it tells, no status yet: active with a PIDF
//   "open" gives online (2), pending gives pending (1) whatever the document says;
// - the 200 that follows fills the same slot (same dialog) with its status and keeps the online state;
// - the NOTIFY "terminated" that ends the subscription frees the slot.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/calls/presence.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "support/presence_events.h"
#include "support/stack_fixture.h"
#include "support/subscription_loop.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using presence_test::HandedEvent;

// The early NOTIFY's Subscription-State and the online status it gives.
struct EarlyNotifyCase {
  const char* state;
  int ss_status;
  int online_status;
};

void PrintTo(const EarlyNotifyCase& c, std::ostream* out) { *out << "early NOTIFY " << c.state; }

class SubscriptionAgainstSipp : public sipua_test::StackFixture, public ::testing::WithParamInterface<EarlyNotifyCase> {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    presence_test::clear_presence_tables();
    locked([] { ASSERT_EQ(sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0); });
  }

  void TearDown() override {
    StackFixture::TearDown();
    presence_test::clear_presence_tables();
  }

  void start_server(const std::string& scenario, const std::string& early_state) {
    sipp = std::make_unique<peers::Sipp>(
        std::vector<std::string>{"-sf", std::string(TVX_SIPP_SCENARIOS) + "/" + scenario, "-key", "early_state",
                                 early_state, "-m", "1", "-nostdin", "-timeout", "20s", "-trace_err", "-error_file",
                                 (dir.path() / "errors.log").string()},
        dir.path() / "sipp.log");
    port = sipp->port();
  }

  int subscribe(const std::string& watcher, const std::string& presentity) {
    const std::string server = "@127.0.0.1:" + std::to_string(port) + ">";
    int sid = 0;
    locked([&] {
      sid = presence_test::send_presence_subscribe("<sip:" + presentity + server, "<sip:" + watcher + server);
    });
    return sid;
  }

  // The events of the sid that reached the table, in order.
  std::vector<HandedEvent> handed_for(int sid) const {
    std::vector<HandedEvent> events;
    for (const HandedEvent& event : loop.handed())
      if (event.sid == sid) events.push_back(event);
    return events;
  }

  peers::TempDir dir{"tvx-sipp-"};
  uint16_t port = 0;  // SIPp's, once started
  std::unique_ptr<peers::Sipp> sipp;
  presence_test::SubscriptionLoop loop;
};

TEST_P(SubscriptionAgainstSipp, NotifyBeforeTheAnswerTakesTheSlotAndTerminatedFreesIt) {
  start_server("subscriptions_notify_first.xml", GetParam().state);
  int sid = subscribe("bob", "alice");
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(loop.slot_becomes(
      sid, [](const std::optional<jsubscription>& slot) { return slot && slot->status_code == 200; }));

  std::vector<HandedEvent> events = handed_for(sid);
  ASSERT_EQ(events.size(), 2u);
  const HandedEvent& notify = events[0];
  EXPECT_EQ(notify.type, sipua::SIPUA_SUBSCRIPTION_NOTIFY);
  EXPECT_EQ(notify.table_result, 1);
  ASSERT_TRUE(notify.slot_after);
  EXPECT_EQ(notify.slot_after->state, sipua::SIPUA_SUBSCRIPTION_NOTIFY);
  EXPECT_EQ(notify.slot_after->ss_status, GetParam().ss_status);
  EXPECT_EQ(notify.slot_after->online_status, GetParam().online_status);
  EXPECT_EQ(notify.slot_after->status_code, 0);
  EXPECT_GT(notify.slot_after->did, 0);

  const HandedEvent& answer = events[1];
  EXPECT_EQ(answer.type, sipua::SIPUA_SUBSCRIPTION_ANSWERED);
  EXPECT_EQ(answer.table_result, 0);
  ASSERT_TRUE(answer.slot_after);
  EXPECT_EQ(answer.slot_after->did, notify.slot_after->did);
  EXPECT_EQ(answer.slot_after->state, sipua::SIPUA_SUBSCRIPTION_ANSWERED);
  EXPECT_EQ(std::string(answer.slot_after->reason_phrase), "OK");
  EXPECT_EQ(answer.slot_after->online_status, GetParam().online_status);
  EXPECT_EQ(std::string(answer.slot_after->remote_uri).find("<sip:alice@127.0.0.1:" + std::to_string(port) + ">"), 0u)
      << answer.slot_after->remote_uri;
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), 1);

  EXPECT_TRUE(loop.freed(sid));
  EXPECT_EQ(jsubscription_get_number_of_pending_subscriptions(), 0);
  sipp->stop();
}

INSTANTIATE_TEST_SUITE_P(EarlyStates, SubscriptionAgainstSipp,
                         ::testing::Values(EarlyNotifyCase{"active", sipua::SIPUA_SS_ACTIVE, PRESENCE_ONLINE},
                                           EarlyNotifyCase{"pending", sipua::SIPUA_SS_PENDING, PRESENCE_PENDING}),
                         [](const ::testing::TestParamInfo<EarlyNotifyCase>& info) {
                           return std::string(info.param.state);
                         });

}  // namespace
}  // namespace engine
