// Presence and message-waiting through a real kamailio with its presence, presence_xml and presence_mwi modules.
//
// Scenarios (RFC 3903, RFC 6665, RFC 3856, RFC 3842):
// - our PUBLISH of an open PIDF is accepted; a SUBSCRIBE of another account of ours to that presentity is accepted
//   (200 or 202) and its NOTIFYs carry the published state, first open, then the closed state published next with
//   the entity tag;
// - a message-summary SUBSCRIBE gets the NOTIFY of a message-summary PUBLISH;
// - after kamailio restarts with empty tables, a PUBLISH with the old entity tag is refused (500, or 412), the next
//   one goes without the tag and is accepted.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "publish/publish.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::EventLog;

std::string pidf(const char* user, const char* basic) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
             "entity=\"sip:") +
         user + "@127.0.0.1\">\r\n<tuple id=\"t1\"><status><basic>" + basic +
         "</basic></status></tuple>\r\n</presence>\r\n";
}

class PresenceThroughKamailio : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    kamailio = peers::Kamailio::start({.presence = true});
    // Contacts and Vias name the loopback address, where kamailio's NOTIFYs can reach the stack.
    locked([] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0); });
    ASSERT_NE(kamailio, nullptr);
  }

  void TearDown() override {
    StackFixture::TearDown();
    kamailio.reset();
  }

  std::string uri(const char* user) const {
    return "<sip:" + std::string(user) + "@127.0.0.1:" + std::to_string(kamailio->port()) + ">";
  }

  // Publishes and waits for its final answer: the status.
  int publish(const char* user, const char* event, const char* content_type, const std::string& body) {
    int before = answers();
    locked([&] {
      osip_message_t* message = nullptr;
      ASSERT_EQ(sipua_build_publish(&message, uri(user).c_str(), uri(user).c_str(), nullptr, event, "600", content_type,
                                    body.c_str()),
                0);
      ASSERT_EQ(sipua_publish(message, ("sip:" + std::string(user) + "@127.0.0.1").c_str()), 0);
    });
    if (!sipua_test::eventually(
            [&] {
              events.settle(20ms);
              return answers() > before;
            },
            5s))
      return 0;
    for (int type : {SIPUA_MESSAGE_ANSWERED, SIPUA_MESSAGE_REQUESTFAILURE, SIPUA_MESSAGE_SERVERFAILURE}) {
      if (events.count(type) > counted[type]) {
        counted[type] = events.count(type);
        return events.last(type)->response_status;
      }
    }
    return 0;
  }

  int answers() {
    return events.count(SIPUA_MESSAGE_ANSWERED) + events.count(SIPUA_MESSAGE_REQUESTFAILURE) +
           events.count(SIPUA_MESSAGE_SERVERFAILURE);
  }

  bool publication_has_tag(const char* aor) {
    bool tagged = false;
    locked([&] {
      sipua_pub* publication = nullptr;
      tagged = _sipua_pub_find_by_aor(&publication, aor) == 0 && publication->etag != nullptr;
    });
    return tagged;
  }

  int subscribe(const char* watcher, const char* presentity, const char* event) {
    int sid = 0;
    locked([&] {
      osip_message_t* request = nullptr;
      ASSERT_EQ(sipua_subscribe_build_initial_request(&request, uri(presentity).c_str(), uri(watcher).c_str(), nullptr,
                                                      event, 600),
                0);
      sid = sipua_subscribe_send_initial_request(request);
    });
    return sid;
  }

  // Waits for a NOTIFY whose body holds the text.
  bool notified_with(const std::string& text) {
    return sipua_test::eventually(
        [&] {
          events.settle(20ms);
          for (int seen = events.count(SIPUA_SUBSCRIPTION_NOTIFY); seen > 0; --seen) {
            const sipua_test::seen_event* notify = events.last(SIPUA_SUBSCRIPTION_NOTIFY);
            if (notify->request_body.find(text) != std::string::npos) return true;
            break;
          }
          return false;
        },
        8s);
  }

  std::unique_ptr<peers::Kamailio> kamailio;
  EventLog events;
  int counted[SIPUA_EVENT_COUNT] = {};
};

TEST_F(PresenceThroughKamailio, WatcherIsNotifiedOfPublishedStates) {
  ASSERT_EQ(publish("alice", "presence", "application/pidf+xml", pidf("alice", "open")), 200);
  EXPECT_TRUE(publication_has_tag("sip:alice@127.0.0.1"));
  ASSERT_GT(subscribe("bob", "alice", "presence"), 0);
  ASSERT_TRUE(events.wait_for(SIPUA_SUBSCRIPTION_ANSWERED, 5s));
  int status = events.last(SIPUA_SUBSCRIPTION_ANSWERED)->response_status;
  EXPECT_TRUE(status == 200 || status == 202) << status;
  EXPECT_TRUE(notified_with("<basic>open</basic>"));
  ASSERT_EQ(publish("alice", "presence", "application/pidf+xml", pidf("alice", "closed")), 200);
  EXPECT_TRUE(notified_with("<basic>closed</basic>"));
}

TEST_F(PresenceThroughKamailio, MessageSummaryPublishReachesItsSubscriber) {
  ASSERT_GT(subscribe("carol", "carol", "message-summary"), 0);
  ASSERT_TRUE(events.wait_for(SIPUA_SUBSCRIPTION_ANSWERED, 5s));
  ASSERT_EQ(publish("carol", "message-summary", "application/simple-message-summary",
                    "Messages-Waiting: yes\r\nVoice-Message: 2/0 (0/0)\r\n"),
            200);
  EXPECT_TRUE(notified_with("Messages-Waiting: yes"));
}

TEST_F(PresenceThroughKamailio, PublicationRecoversAfterTheServerLostItsState) {
  ASSERT_EQ(publish("dave", "presence", "application/pidf+xml", pidf("dave", "open")), 200);
  ASSERT_TRUE(publication_has_tag("sip:dave@127.0.0.1"));
  ASSERT_TRUE(kamailio->restart());
  int refused = publish("dave", "presence", "application/pidf+xml", pidf("dave", "open"));
  EXPECT_TRUE(refused == 500 || refused == 412) << refused;
  EXPECT_FALSE(publication_has_tag("sip:dave@127.0.0.1"));
  EXPECT_EQ(publish("dave", "presence", "application/pidf+xml", pidf("dave", "open")), 200);
  EXPECT_TRUE(publication_has_tag("sip:dave@127.0.0.1"));
}

}  // namespace
}  // namespace sipua
