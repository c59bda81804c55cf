// The SIP event thread over presence, against a real kamailio presence server (presence, presence_xml).
//
// Scenarios (RFC 3903 4.2, RFC 6665 4.1.2.3, 4.2.2):
// - a 200 to our PUBLISH is handed over as type 54;
// - a contact's SUBSCRIBE answered takes a table slot and is handed over (type 38), and so are its NOTIFYs with the
//   published state (type 43);
// - the unsubscribe (Expires 0) ends as type 35 on the main thread, from its answer or its "terminated" NOTIFY, and
//   frees the slot.
#include <gtest/gtest.h>

#include <string>

#include "engine/calls/presence.h"
#include "peers/kamailio.h"
#include "support/looper_fixture.h"
#include "support/presence_events.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

std::string pidf(const std::string& user) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:" +
         user + "@127.0.0.1\">\n<tuple id=\"t1\"><status><basic>open</basic></status></tuple>\n</presence>\n";
}

class LooperPresence : public LooperFixture {
 protected:
  void SetUp() override {
    LooperFixture::SetUp();
    presence_test::clear_presence_tables();
    kamailio = peers::Kamailio::start({.presence = true});
    ASSERT_NE(kamailio, nullptr);
    start_phone();
  }
  void TearDown() override {
    LooperFixture::TearDown();
    kamailio.reset();
    presence_test::clear_presence_tables();
  }

  std::string uri(const std::string& user) const {
    return "<sip:" + user + "@127.0.0.1:" + std::to_string(kamailio->port()) + ">";
  }

  std::unique_ptr<peers::Kamailio> kamailio;
};

TEST_F(LooperPresence, PublicationSubscriptionNotifiesAndItsEndAreHandedOverAndTheSlotFreed) {
  locked([&] {
    osip_message_t* message = nullptr;
    ASSERT_EQ(sipua::sipua_build_publish(&message, uri("bob").c_str(), uri("bob").c_str(), nullptr, "presence", "600",
                                         "application/pidf+xml", pidf("bob").c_str()),
              0);
    ASSERT_EQ(sipua::sipua_publish(message, "sip:bob@127.0.0.1"), 0);
  });
  ASSERT_TRUE(run_until([](const auto& all) { return first_handed(all, sipua::SIPUA_PUBLISH_ANSWERED) != nullptr; }));

  int sid = 0;
  locked([&] {
    osip_message_t* request = nullptr;
    ASSERT_EQ(sipua::sipua_subscribe_build_initial_request(&request, uri("bob").c_str(), uri("alice").c_str(), nullptr,
                                                           "presence", 600),
              0);
    sid = sipua::sipua_subscribe_send_initial_request(request);
  });
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(run_until([](const auto& all) {
    return first_handed(all, sipua::SIPUA_SUBSCRIPTION_ANSWERED) != nullptr &&
           first_handed(all, sipua::SIPUA_SUBSCRIPTION_NOTIFY) != nullptr;
  }));
  ASSERT_TRUE(run_until([&](const auto&) {
    const auto slot = engine::jsubscription_match_subscription(sid);
    return slot && slot->online_status == engine::PRESENCE_ONLINE;
  }));

  engine::jsubscription_close(sid);
  ASSERT_TRUE(
      run_until([](const auto& all) { return first_handed(all, sipua::SIPUA_SUBSCRIPTION_CLOSED) != nullptr; }));
  EXPECT_EQ(first_handed(steps(), sipua::SIPUA_SUBSCRIPTION_CLOSED)->sid, sid);
  // After a "terminated" NOTIFY the event thread frees the slot once the main thread has been told.
  EXPECT_TRUE(run_until([&](const auto&) { return !engine::jsubscription_match_subscription(sid).has_value(); }));
}

}  // namespace
}  // namespace calls_test
