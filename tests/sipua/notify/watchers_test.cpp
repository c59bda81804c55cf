// Incoming subscriptions (watchers) against a scripted loopback watcher.
//
// Scenarios (RFC 6665 unless named):
// - a new SUBSCRIBE gets 101 with a To tag and is reported as a new incoming subscription (4.2.1); accepted with 202,
//   whose Expires carries the seconds left: the asked value, 600 without Expires, at most 3600 (4.2.1.1);
// - a SUBSCRIBE without Contact gets 400, one whose To carries a tag 481 (4.2.1; RFC 3261 12.2.2);
// - NOTIFYs go one at a time with Subscription-State "active;expires=" (4.2.2); a second NOTIFY while the first waits
//   for its answer is refused and freed; the 200 is reported;
// - a refresh inside the dialog with Expires 0 is reported terminated with reason timeout, and the NOTIFY built then
//   says "terminated;reason=timeout" (4.2.1.2, 4.1.3); after its 200 the incoming subscription is gone;
// - the Subscription-State table for states 0 to 3 and reasons 0 to 7; 2xx and NOTIFY after the expiry say 0;
// - the "dialog" package responder escapes the peer texts it writes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "caller_peer.h"
#include "core/clock.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "notify/notify.h"
#include "peers/sip_text.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::CallerPeer;
using sipua_test::EventLog;
using sipua_test::peer_request;

constexpr char kPresence[] = "Event: presence\r\n";

// The watcher's answer to a request the stack sent it: the same Via, From, To, Call-ID and CSeq.
std::string reply_to(const std::string& request, int status) {
  auto header = [&](const char* name) { return peers::header_value(request, name).value_or(""); };
  return "SIP/2.0 " + std::to_string(status) + " Answer\r\nVia: " + header("Via") + "\r\nFrom: " + header("From") +
         "\r\nTo: " + header("To") + "\r\nCall-ID: " + header("Call-ID") + "\r\nCSeq: " + header("CSeq") +
         "\r\nContent-Length: 0\r\n\r\n";
}

bool is_notify(const peers::Datagram& datagram) { return peers::first_line(datagram.bytes).rfind("NOTIFY ", 0) == 0; }

class Watchers : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    peer.emplace(stack_port());
  }

  // Sends a new SUBSCRIBE and waits for its 101 and event: the To tag of the 101.
  std::string subscribe(const std::string& extra = std::string(kPresence) + "Expires: 300\r\n") {
    peer->send({.method = "SUBSCRIBE", .extra_headers = extra});
    auto provisional = peer->answer_with(101, "call-1", "SUBSCRIBE");
    EXPECT_TRUE(provisional.has_value());
    EXPECT_TRUE(events.wait_for(SIPUA_IN_SUBSCRIPTION_NEW));
    return provisional ? CallerPeer::to_tag(*provisional) : "";
  }

  // Accepts the newest SUBSCRIBE with 202: the 202 as the watcher got it.
  std::string accept() {
    const sipua_test::seen_event* event = events.last(SIPUA_IN_SUBSCRIPTION_NEW);
    locked([&] {
      osip_message_t* answer = nullptr;
      ASSERT_EQ(sipua_insubscription_build_answer(event->tid, 202, &answer), 0);
      ASSERT_EQ(sipua_insubscription_send_answer(event->tid, 202, answer), 0);
    });
    auto accepted = peer->answer_with(202, "call-1", "SUBSCRIBE");
    EXPECT_TRUE(accepted.has_value());
    return accepted.value_or("");
  }

  int send_notify(int state, int reason) {
    int did = events.last(SIPUA_IN_SUBSCRIPTION_NEW)->did;
    int result = 0;
    locked([&] {
      osip_message_t* notify = nullptr;
      result = sipua_insubscription_build_notify(did, state, reason, &notify);
      if (result == 0) {
        osip_message_set_header(notify, "Event", "presence");
        result = sipua_insubscription_send_request(did, notify);
      }
    });
    return result;
  }

  std::optional<std::string> receive_notify() {
    auto notify = peer->udp().receive_matching(3s, is_notify);
    if (!notify) return std::nullopt;
    return notify->bytes;
  }

  int incoming_subscriptions() {
    int count = 0;
    locked([&] {
      for (sipua_notify* record = sipua_ctx.in_subscriptions; record != nullptr; record = record->next) ++count;
    });
    return count;
  }

  std::optional<CallerPeer> peer;
  EventLog events;
};

TEST_F(Watchers, NewSubscribeIsReportedAndAcceptedWithTheSecondsLeft) {
  struct expires_case {
    const char* header;
    int granted;
  } cases[] = {{"Expires: 300\r\n", 300}, {"", 600}, {"Expires: 7200\r\n", 3600}};
  for (const expires_case& c : cases) {
    SCOPED_TRACE(c.header);
    TearDown();
    SetUp();
    std::string tag = subscribe(std::string(kPresence) + c.header);
    EXPECT_FALSE(tag.empty());
    const sipua_test::seen_event* event = events.last(SIPUA_IN_SUBSCRIPTION_NEW);
    ASSERT_NE(event, nullptr);
    EXPECT_GT(event->nid, 0);
    EXPECT_GT(event->did, 0);
    EXPECT_EQ(event->request_method, "SUBSCRIBE");
    std::string accepted = accept();
    int expires = std::stoi(peers::header_value(accepted, "Expires").value_or("-1"));
    EXPECT_LE(expires, c.granted);
    EXPECT_GE(expires, c.granted - 1);
    EXPECT_EQ(CallerPeer::to_tag(accepted), tag);
    EXPECT_TRUE(peers::header_value(accepted, "Contact").has_value());
  }
}

TEST_F(Watchers, SubscribesThatCannotStartASubscriptionAreRefused) {
  peer->send({.method = "SUBSCRIBE", .call_id = "tagged", .to_tag = "stray", .extra_headers = kPresence});
  EXPECT_TRUE(peer->answer_with(481, "tagged", "SUBSCRIBE").has_value());

  std::string text =
      peer->text({.method = "SUBSCRIBE", .call_id = "bare", .branch = "bare1", .extra_headers = kPresence});
  size_t contact = text.find("Contact: ");
  text.erase(contact, text.find("\r\n", contact) + 2 - contact);
  peer->send_raw(text);
  EXPECT_TRUE(peer->answer_with(400, "bare", "SUBSCRIBE").has_value());
  EXPECT_EQ(incoming_subscriptions(), 0);
}

TEST_F(Watchers, NotifiesGoOneAtATime) {
  subscribe();
  accept();
  ASSERT_EQ(send_notify(SIPUA_SS_ACTIVE, 0), 0);
  auto notify = receive_notify();
  ASSERT_TRUE(notify.has_value());
  std::string state = peers::header_value(*notify, "Subscription-State").value_or("");
  EXPECT_EQ(state.rfind("active;expires=", 0), 0u) << state;

  EXPECT_EQ(send_notify(SIPUA_SS_ACTIVE, 0), SIPUA_WRONG_STATE);
  int did = events.last(SIPUA_IN_SUBSCRIPTION_NEW)->did;
  locked([&] {
    osip_message_t* stray = nullptr;
    osip_message_init(&stray);
    // Refused before any transaction, and freed (the leak check sees it otherwise).
    EXPECT_EQ(sipua_insubscription_send_request(did, stray), SIPUA_WRONG_STATE);
  });

  peer->send_raw(reply_to(*notify, 200));
  EXPECT_TRUE(events.wait_for(SIPUA_NOTIFICATION_ANSWERED));
  EXPECT_EQ(send_notify(SIPUA_SS_ACTIVE, 0), 0);
}

// The worker sends a step's answers together: a NOTIFY sent after the 202 in the same step must still follow it.
TEST_F(Watchers, TheAcceptanceLeavesBeforeTheNotifySentAfterIt) {
  subscribe();
  const sipua_test::seen_event* event = events.last(SIPUA_IN_SUBSCRIPTION_NEW);
  locked([&] {
    osip_message_t* answer = nullptr;
    ASSERT_EQ(sipua_insubscription_build_answer(event->tid, 202, &answer), 0);
    ASSERT_EQ(sipua_insubscription_send_answer(event->tid, 202, answer), 0);
    osip_message_t* notify = nullptr;
    ASSERT_EQ(sipua_insubscription_build_notify(event->did, SIPUA_SS_ACTIVE, 0, &notify), 0);
    osip_message_set_header(notify, "Event", "presence");
    ASSERT_EQ(sipua_insubscription_send_request(event->did, notify), 0);
  });
  auto first = peer->udp().receive(3s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(peers::status_code(first->bytes), 202) << peers::first_line(first->bytes);
}

TEST_F(Watchers, RefreshWithExpiresZeroEndsTheSubscription) {
  std::string tag = subscribe();
  accept();
  peer->send(
      {.method = "SUBSCRIBE", .cseq = 2, .to_tag = tag, .extra_headers = std::string(kPresence) + "Expires: 0\r\n"});
  ASSERT_TRUE(sipua_test::eventually([&] {
    events.settle(50ms);
    return events.count(SIPUA_IN_SUBSCRIPTION_NEW) == 2;
  }));
  const sipua_test::seen_event refresh = *events.last(SIPUA_IN_SUBSCRIPTION_NEW);
  EXPECT_EQ(refresh.ss_status, SIPUA_SS_TERMINATED);
  EXPECT_EQ(refresh.ss_reason, SIPUA_SS_REASON_TIMEOUT);
  locked([&] {
    osip_message_t* answer = nullptr;
    ASSERT_EQ(sipua_insubscription_build_answer(refresh.tid, 200, &answer), 0);
    ASSERT_EQ(sipua_insubscription_send_answer(refresh.tid, 200, answer), 0);
  });
  auto answered = peer->answer_with(200, "call-1", "SUBSCRIBE");
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(peers::header_value(*answered, "Expires"), "0");

  ASSERT_EQ(send_notify(SIPUA_SS_TERMINATED, SIPUA_SS_REASON_TIMEOUT), 0);
  auto notify = receive_notify();
  ASSERT_TRUE(notify.has_value());
  EXPECT_EQ(peers::header_value(*notify, "Subscription-State"), "terminated;reason=timeout");
  peer->send_raw(reply_to(*notify, 200));
  EXPECT_TRUE(events.wait_for(SIPUA_NOTIFICATION_ANSWERED));
  EXPECT_TRUE(sipua_test::eventually([&] { return incoming_subscriptions() == 0; }));
}

TEST(SubscriptionState, ValuesForEveryStateAndReason) {
  struct state_case {
    int state;
    int reason;
    const char* value;
  } cases[] = {
      {0, 0, "pending;expires=42"},
      {1, 3, "pending;expires=42"},
      {2, 5, "active;expires=42"},
      {3, 0, "terminated;reason=deactivated"},
      {3, 1, "terminated;reason=probation"},
      {3, 2, "terminated;reason=rejected"},
      {3, 3, "terminated;reason=timeout"},
      {3, 4, "terminated;reason=giveup"},
      {3, 5, "terminated;reason=noresource"},
      {3, 6, "terminated;reason=noresource"},
      {3, 7, "terminated;reason=noresource"},
      {3, -1, "terminated;reason=noresource"},
      {4, 0, "pending;expires=42"},
  };
  for (const state_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.reason));
    EXPECT_EQ(subscription_state_value(c.state, c.reason, 42), c.value);
  }
}

TEST(SubscriptionState, SecondsLeftStopAtZero) {
  sipua_notify record{};
  record.expires_at = 1000;
  EXPECT_EQ(seconds_left(&record, 700), 300);
  EXPECT_EQ(seconds_left(&record, 1000), 0);
  EXPECT_EQ(seconds_left(&record, 1300), 0);
}

TEST(DialogEvent, PeerTextsAreEscaped) {
  std::string document = dialog_info_document("sip:a\"b<c>&d@example.org");
  EXPECT_NE(document.find("entity=\"sip:a&quot;b&lt;c&gt;&amp;d@example.org\""), std::string::npos) << document;
  EXPECT_EQ(document.find("a\"b"), std::string::npos);
  EXPECT_NE(document.rfind("</dialog-info>\r\n"), std::string::npos);
}

}  // namespace
}  // namespace sipua
