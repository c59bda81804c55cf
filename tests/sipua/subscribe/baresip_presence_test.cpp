// Presence between the stack and a real baresip (its presence module): baresip publishing through kamailio's
// presence server to the stack's subscription, and baresip watching the stack, directly or relayed by kamailio.
//
// Scenarios (RFC 3856, RFC 3903, RFC 6665, RFC 3863):
// - the open and closed states baresip PUBLISHes reach the stack's SUBSCRIBE to baresip's address of record through
//   kamailio (answered 200 or 202) as NOTIFYs with baresip's PIDF basic status (RFC 3856 6);
// - baresip's SUBSCRIBE to the stack's account, straight to the stack or relayed by kamailio as a registrar (RFC 3261
//   16), arrives as a new incoming subscription; the application's 202 reaches baresip with the seconds granted
//   (RFC 6665 4.2.1.1); the active NOTIFYs of the open and the closed document reach baresip inside the
//   subscription's dialog (through kamailio's Record-Route when relayed) and change the state baresip shows; their
//   200 comes back as the answered-notification event.
#include "support/baresip_presence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "event_log.h"
#include "peers/baresip.h"
#include "peers/find_program.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "sipua/sipua.h"
#include "sipua/sipua_subscribe.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::EventLog;

constexpr auto kSipTimeout = 5s;
constexpr auto kNotifyTimeout = 8s;
constexpr const char* kStackUser = "tvx";

std::string own_document(const char* basic) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
             "entity=\"sip:tvx@127.0.0.1\">\n<tuple id=\"t1\"><status><basic>") +
         basic + "</basic></status></tuple>\n</presence>\n";
}

class BaresipPresence : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    if (!peers::find_program("kamailio", {"/usr/sbin"})) GTEST_SKIP() << "kamailio is not installed";
    if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
    StackFixture::SetUp();
    events = EventLog{};
    // Contacts name the loopback address, where kamailio and baresip reach the stack.
    locked([] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0); });
  }

  void TearDown() override {
    baresip.reset();
    StackFixture::TearDown();
    kamailio.reset();
  }

  std::string server() const { return "127.0.0.1:" + std::to_string(kamailio->port()); }

  // Waits for a NOTIFY event after the first `seen` ones whose body holds the text; `seen` moves past it.
  bool notified_with(const std::string& text, size_t& seen) {
    return sipua_test::eventually(
        [&] {
          events.settle(20ms);
          const std::vector<sipua_test::seen_event> notifies = events.all(SIPUA_SUBSCRIPTION_NOTIFY);
          for (; seen < notifies.size(); ++seen) {
            if (notifies[seen].request_body.find(text) == std::string::npos) continue;
            ++seen;
            return true;
          }
          return false;
        },
        kNotifyTimeout);
  }

  // Accepts the watcher's new subscription with 202: the answer as baresip got it.
  std::string accept_watcher() {
    const sipua_test::seen_event* watcher = events.last(SIPUA_IN_SUBSCRIPTION_NEW);
    locked([&] {
      osip_message_t* answer = nullptr;
      ASSERT_EQ(sipua_insubscription_build_answer(watcher->tid, 202, &answer), 0);
      ASSERT_EQ(sipua_insubscription_send_answer(watcher->tid, 202, answer), 0);
    });
    for (;;) {
      auto answer = baresip->wait_for_response("SUBSCRIBE", kSipTimeout);
      if (!answer || peers::status_code(*answer) >= 200) return answer.value_or("");
    }
  }

  // An active NOTIFY with the own document in the watcher's dialog; the stack's result.
  int notify_watcher(int did, const char* basic) {
    int result = 0;
    locked([&] {
      osip_message_t* notify = nullptr;
      result = sipua_insubscription_build_notify(did, SIPUA_SS_ACTIVE, 0, &notify);
      if (result != 0) return;
      osip_message_set_header(notify, "Event", "presence");
      const std::string document = own_document(basic);
      osip_message_set_body(notify, document.data(), document.size());
      osip_message_set_content_type(notify, "application/pidf+xml");
      result = sipua_insubscription_send_request(did, notify);
    });
    return result;
  }

  std::unique_ptr<peers::Kamailio> kamailio;
  std::unique_ptr<peers::Baresip> baresip;
  EventLog events;
};

TEST_F(BaresipPresence, StatesBaresipPublishesReachTheStacksSubscription) {
  sipua_test::PublishingBaresip publishing = sipua_test::start_publishing_baresip();
  ASSERT_NE(publishing.baresip, nullptr);
  kamailio = std::move(publishing.kamailio);
  baresip = std::move(publishing.baresip);
  const int sid = sipua_test::subscribe_to_baresip(*kamailio, kStackUser);
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(events.wait_for(SIPUA_SUBSCRIPTION_ANSWERED, kSipTimeout));
  const int status = events.last(SIPUA_SUBSCRIPTION_ANSWERED)->response_status;
  EXPECT_TRUE(status == 200 || status == 202) << status;

  size_t seen = 0;
  EXPECT_TRUE(notified_with("<basic>open</basic>", seen));
  ASSERT_TRUE(baresip->set_presence(false));
  EXPECT_TRUE(notified_with("<basic>closed</basic>", seen));
  ASSERT_TRUE(baresip->set_presence(true));
  EXPECT_TRUE(notified_with("<basic>open</basic>", seen));
  EXPECT_EQ(events.last(SIPUA_SUBSCRIPTION_NOTIFY)->sid, sid);
  EXPECT_EQ(events.last(SIPUA_SUBSCRIPTION_NOTIFY)->ss_status, SIPUA_SS_ACTIVE);
}

TEST_F(BaresipPresence, BaresipWatchingTheStackIsAcceptedAndNotified) {
  for (bool relayed : {false, true}) {
    SCOPED_TRACE(relayed ? "relayed by kamailio" : "directly");
    TearDown();
    SetUp();
    const std::string presentity =
        sipua_test::stack_presentity(kStackUser, stack_port(), relayed ? &kamailio : nullptr);
    ASSERT_FALSE(presentity.empty());
    baresip = peers::Baresip::start({.presence = true, .contacts = {{presentity, true}}, .sip_trace = true});
    ASSERT_NE(baresip, nullptr) << "baresip did not start; see the test output";

    ASSERT_TRUE(events.wait_for(SIPUA_IN_SUBSCRIPTION_NEW, kSipTimeout)) << "see " << baresip->log_path();
    const sipua_test::seen_event watcher = *events.last(SIPUA_IN_SUBSCRIPTION_NEW);
    EXPECT_EQ(watcher.request_method, "SUBSCRIBE");
    EXPECT_GT(watcher.nid, 0);
    ASSERT_GT(watcher.did, 0);
    const std::string accepted = accept_watcher();
    ASSERT_EQ(peers::status_code(accepted), 202) << "see " << baresip->log_path();
    // The seconds left of the 600 asked for: one less once a second boundary passed since the SUBSCRIBE came.
    const std::string granted = peers::header_value(accepted, "Expires").value_or("");
    EXPECT_TRUE(granted == "600" || granted == "599") << granted;

    struct state_case {
      const char* basic;
      const char* shown;
    } states[] = {{"open", "Online"}, {"closed", "Offline"}};
    int answered = 0;
    for (const state_case& state : states) {
      SCOPED_TRACE(state.basic);
      ASSERT_EQ(notify_watcher(watcher.did, state.basic), 0);
      const auto notify = baresip->wait_for_request("NOTIFY", kSipTimeout);
      ASSERT_TRUE(notify) << "see " << baresip->log_path();
      EXPECT_EQ(peers::message_body(*notify), own_document(state.basic));
      EXPECT_EQ(peers::header_value(*notify, "Event"), "presence");
      EXPECT_TRUE(peers::header_value(*notify, "Subscription-State").value_or("").starts_with("active;expires="));
      // The first hop: kamailio when it relays, else the stack itself.
      const std::string hop = relayed ? server() : "127.0.0.1:" + std::to_string(stack_port());
      EXPECT_NE(peers::header_value(*notify, "Via").value_or("").find(hop), std::string::npos);
      EXPECT_TRUE(baresip->wait_for_contact_status(presentity, state.shown, kSipTimeout));
      ASSERT_TRUE(sipua_test::eventually(
          [&] {
            events.settle(20ms);
            return events.count(SIPUA_NOTIFICATION_ANSWERED) > answered;
          },
          kSipTimeout));
      answered = events.count(SIPUA_NOTIFICATION_ANSWERED);
      EXPECT_EQ(events.last(SIPUA_NOTIFICATION_ANSWERED)->response_status, 200);
    }
  }
}

}  // namespace
}  // namespace sipua
