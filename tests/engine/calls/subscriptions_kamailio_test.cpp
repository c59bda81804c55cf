// Contact subscriptions kept in the engine's table while a real kamailio presence server (presence, presence_xml)
// answers them; the stack's events are handed to the table as the SIP event thread hands them.
//
// Scenarios (RFC 6665, RFC 3903, RFC 3863):
// - a SUBSCRIBE answered 200 or 202 takes a slot, also when its first NOTIFY comes before the answer; the NOTIFYs
//   of the states another account publishes give online (2) and closed (8);
// - jsubscription_close sends the refresh with Expires 0 and the end of the subscription frees the slot (4.1.2.3);
// - jsubscription_close_all closes the contacts on the account's host ("127.0.0.1:port" included) and keeps them for
//   a host that only contains it ("27.0.0.1").
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/calls/presence.h"
#include "peers/kamailio.h"
#include "support/presence_events.h"
#include "support/stack_fixture.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

std::string pidf(const std::string& user, const char* basic) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:" +
         user + "@127.0.0.1\">\n<tuple id=\"t1\"><status><basic>" + basic + "</basic></status></tuple>\n</presence>\n";
}

// Whether the request asks to end the subscription ("expires" 0).
bool ends_subscription(const osip_message_t* request) {
  osip_header_t* header = nullptr;
  return request != nullptr && osip_message_header_get_byname(request, "expires", 0, &header) >= 0 &&
         header != nullptr && header->hvalue != nullptr && std::atoi(header->hvalue) == 0;
}

class SubscriptionsThroughKamailio : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    presence_test::clear_presence_tables();
    kamailio = peers::Kamailio::start({.presence = true});
    ASSERT_NE(kamailio, nullptr);
    locked([] { ASSERT_EQ(sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0); });
  }

  void TearDown() override {
    StackFixture::TearDown();
    kamailio.reset();
    presence_test::clear_presence_tables();
  }

  std::string uri(const std::string& user) const {
    return "<sip:" + user + "@127.0.0.1:" + std::to_string(kamailio->port()) + ">";
  }

  void publish(const std::string& user, const char* basic) {
    locked([&] {
      osip_message_t* message = nullptr;
      ASSERT_EQ(sipua::sipua_build_publish(&message, uri(user).c_str(), uri(user).c_str(), nullptr, "presence", "600",
                                           "application/pidf+xml", pidf(user, basic).c_str()),
                0);
      ASSERT_EQ(sipua::sipua_publish(message, ("sip:" + user + "@127.0.0.1").c_str()), 0);
    });
    // Until kamailio has stored the state, its first NOTIFY to a new watcher carries no document (state 0), and
    // that NOTIFY can arrive after the one the publication sends.
    publish_status = 0;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (publish_status == 0 && std::chrono::steady_clock::now() < deadline) pump(20ms);
    ASSERT_EQ(publish_status, 200);
  }

  int subscribe(const std::string& watcher, const std::string& presentity) {
    int sid = 0;
    locked([&] {
      osip_message_t* request = nullptr;
      ASSERT_EQ(sipua::sipua_subscribe_build_initial_request(&request, uri(presentity).c_str(), uri(watcher).c_str(),
                                                             nullptr, "presence", 600),
                0);
      sid = sipua::sipua_subscribe_send_initial_request(request);
    });
    return sid;
  }

  // One pass of the SIP event thread over the subscription events; a PUBLISH's final answer is kept.
  static void pump(std::chrono::milliseconds wait) {
    sipua::sipua_event* event = sipua::sipua_event_wait(0, static_cast<int>(wait.count()));
    if (event == nullptr) return;
    if (is_message_answer(event->type) && event->response != nullptr) publish_status = event->response->status_code;
    int handled = -1;
    if (sipua::sipua_lock() == 0) {
      handled = sipua::sipua_default_action(event);
      sipua::sipua_unlock();
    }
    if (handled != 0) hand_to_table(*event);
    sipua::sipua_event_free(event);
  }

  static bool is_message_answer(int type) {
    return type == sipua::SIPUA_MESSAGE_ANSWERED || type == sipua::SIPUA_MESSAGE_REQUESTFAILURE ||
           type == sipua::SIPUA_MESSAGE_SERVERFAILURE || type == sipua::SIPUA_MESSAGE_GLOBALFAILURE;
  }

  static void hand_to_table(const sipua::sipua_event& event) {
    if (event.sid > 0 && (event.ss_status == sipua::SIPUA_SS_TERMINATED || ends_subscription(event.request))) {
      std::optional<jsubscription> slot = jsubscription_match_subscription(event.sid);
      jsubscription_remove(slot ? &*slot : nullptr);
      return;
    }
    switch (event.type) {
      case sipua::SIPUA_SUBSCRIPTION_PROCEEDING:
        jsubscription_proceeding(&event);
        break;
      case sipua::SIPUA_SUBSCRIPTION_ANSWERED:
        jsubscription_answered(&event);
        break;
      case sipua::SIPUA_SUBSCRIPTION_REDIRECTED:
        jsubscription_redirected(&event);
        break;
      case sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE:
        jsubscription_requestfailure(&event);
        break;
      case sipua::SIPUA_SUBSCRIPTION_SERVERFAILURE:
        jsubscription_serverfailure(&event);
        break;
      case sipua::SIPUA_SUBSCRIPTION_GLOBALFAILURE:
        jsubscription_globalfailure(&event);
        break;
      case sipua::SIPUA_SUBSCRIPTION_NOTIFY:
        jsubscription_notify(&event);
        break;
      default:
        break;
    }
  }

  // Pumps until the slot of the sid satisfies the condition (a missing slot counts as none).
  static bool slot_becomes(int sid, const std::function<bool(const std::optional<jsubscription>&)>& condition,
                           std::chrono::milliseconds within = 8s) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(jsubscription_match_subscription(sid))) return true;
      pump(20ms);
    }
    return condition(jsubscription_match_subscription(sid));
  }

  static bool online_is(int sid, int state) {
    return slot_becomes(
        sid, [state](const std::optional<jsubscription>& slot) { return slot && slot->online_status == state; });
  }

  static bool freed(int sid, std::chrono::milliseconds within = 8s) {
    return slot_becomes(
        sid, [](const std::optional<jsubscription>& slot) { return !slot; }, within);
  }

  std::unique_ptr<peers::Kamailio> kamailio;
  static inline int publish_status = 0;
};

TEST_F(SubscriptionsThroughKamailio, PublishedStatesReachTheSlotAndCloseFreesIt) {
  publish("alice", "open");
  int sid = subscribe("bob", "alice");
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(online_is(sid, PRESENCE_ONLINE));
  // kamailio sends its first NOTIFY beside the 200, so the NOTIFY may take the slot before the answer fills it.
  ASSERT_TRUE(
      slot_becomes(sid, [](const std::optional<jsubscription>& slot) { return slot && slot->status_code > 0; }));
  jsubscription slot = *jsubscription_match_subscription(sid);
  EXPECT_TRUE(slot.status_code == 200 || slot.status_code == 202) << slot.status_code;
  EXPECT_EQ(std::string(slot.remote_uri).find(uri("alice")), 0u) << slot.remote_uri;

  publish("alice", "closed");
  EXPECT_TRUE(online_is(sid, PRESENCE_CLOSED));

  jsubscription_close(sid);
  EXPECT_TRUE(freed(sid));
}

TEST_F(SubscriptionsThroughKamailio, CloseAllTakesOnlyTheAccountsHost) {
  publish("carol", "open");
  int sid = subscribe("bob", "carol");
  ASSERT_GT(sid, 0);
  ASSERT_TRUE(online_is(sid, PRESENCE_ONLINE));

  jsubscription_close_all("27.0.0.1");
  EXPECT_FALSE(freed(sid, 1500ms));
  EXPECT_EQ(jsubscription_match_subscription(sid)->online_status, PRESENCE_ONLINE);

  jsubscription_close_all(("127.0.0.1:" + std::to_string(kamailio->port())).c_str());
  EXPECT_TRUE(freed(sid));
}

}  // namespace
}  // namespace engine
