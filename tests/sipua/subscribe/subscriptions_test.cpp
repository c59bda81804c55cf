// Outgoing subscriptions against a scripted loopback notifier.
//
// Scenarios (RFC 6665 unless named):
// - the initial SUBSCRIBE carries Contact, Expires and Event after the common headers (4.1.2.1); an empty event
//   package is refused;
// - a 200 creates the dialog (4.1.2.1) and is reported with the sid; NOTIFYs in it are answered 200 and reported
//   with their state (4.1.3); a NOTIFY without Subscription-State gets 400 and is not reported; a "terminated" NOTIFY
//   is reported once as the subscription's, frees it, and its second delivery is marked duplicate (4.1.3);
// - a NOTIFY that comes before the SUBSCRIBE's 200 creates the dialog, which the 200 then confirms (4.1.2.4);
//   refreshes are addressed To the subscribed URI with the notifier's tag whichever of the two came first, even when
//   the NOTIFY's From names the resource without the port (RFC 3261 12.1.2, 12.2.1.1);
// - a NOTIFY overtaken by a newer one of its dialog (a lower CSeq), before or after the 200, gets 500 and is not
//   reported, so the older state cannot replace the newer (RFC 3261 12.2.2);
// - a refresh is built only with a dialog id; an automatic refresh carries the Expires, Accept and Event of the last
//   SUBSCRIBE and waits for the later of half the granted period and the period minus 60 s (4.1.2.2);
// - a SUBSCRIBE challenged with 401 is resent with credentials, at most three times in a row for a wrong password
//   (RFC 3261 22.2);
// - a SUBSCRIBE that is never answered is dropped once the test clock passed 64 s, not before.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "caller_peer.h"
#include "core/clock.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "request_builders_support.h"
#include "subscribe/subscribe.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::EventLog;

bool is_subscribe(const peers::Datagram& datagram) {
  return peers::first_line(datagram.bytes).rfind("SUBSCRIBE ", 0) == 0;
}

class Subscriptions : public sipua_test::StackFixture {
 protected:
  std::string to() const { return "<sip:bob@127.0.0.1:" + std::to_string(notifier.port()) + ">"; }

  // Sends a presence SUBSCRIBE with Accept: the sid, and the SUBSCRIBE as the notifier got it.
  int subscribe(int expires = 600) {
    int sid = 0;
    locked([&] {
      osip_message_t* request = nullptr;
      ASSERT_EQ(sipua_subscribe_build_initial_request(&request, to().c_str(), "<sip:alice@127.0.0.1>", nullptr,
                                                      "presence", expires),
                0);
      osip_message_set_header(request, "Accept", "application/pidf+xml");
      sid = sipua_subscribe_send_initial_request(request);
    });
    auto received = notifier.receive_matching(3s, is_subscribe);
    EXPECT_TRUE(received.has_value());
    if (received) last_subscribe = received->bytes;
    return sid;
  }

  std::string header(const char* name) const { return peers::header_value(last_subscribe, name).value_or(""); }

  void answer(int status, int expires) { answer_with(status, "Expires: " + std::to_string(expires) + "\r\n"); }

  void answer_with(int status, const std::string& extra) {
    notifier.send_to(stack_port(), "SIP/2.0 " + std::to_string(status) + " OK\r\nVia: " + header("Via") +
                                       "\r\nFrom: " + header("From") + "\r\nTo: " + header("To") +
                                       ";tag=notifier1\r\nCall-ID: " + header("Call-ID") +
                                       "\r\nCSeq: " + header("CSeq") + "\r\nContact: <sip:bob@127.0.0.1:" +
                                       std::to_string(notifier.port()) + ">\r\n" + extra + "Content-Length: 0\r\n\r\n");
  }

  // A NOTIFY of the notifier in the subscription's dialog, From the subscribed URI unless another is given; an empty
  // state sends none.
  void notify(int cseq, const std::string& state, const std::string& from = "") {
    std::string port = std::to_string(notifier.port());
    std::string text = "NOTIFY sip:alice@127.0.0.1:" + std::to_string(stack_port()) +
                       " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bKnotify" +
                       std::to_string(cseq) + "\r\nFrom: " + (from.empty() ? header("To") : from) +
                       ";tag=notifier1\r\nTo: " + header("From") + "\r\nCall-ID: " + header("Call-ID") +
                       "\r\nCSeq: " + std::to_string(cseq) + " NOTIFY\r\nContact: <sip:bob@127.0.0.1:" + port +
                       ">\r\nEvent: presence\r\n" + (state.empty() ? "" : "Subscription-State: " + state + "\r\n") +
                       "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    notifier.send_to(stack_port(), text);
  }

  int notify_answer(int cseq) {
    auto answer = notifier.receive_matching(3s, [&](const peers::Datagram& datagram) {
      return peers::status_code(datagram.bytes) != 0 &&
             peers::header_value(datagram.bytes, "CSeq") == std::to_string(cseq) + " NOTIFY";
    });
    return answer ? peers::status_code(answer->bytes) : 0;
  }

  // Takes events until more than `seen` of the type arrived.
  bool more_events(int type, int seen) {
    return sipua_test::eventually([&] {
      events.settle(20ms);
      return events.count(type) > seen;
    });
  }

  int subscriptions() {
    int count = 0;
    locked([&] {
      for (sipua_subscribe* record = sipua_ctx.subscriptions; record != nullptr; record = record->next) ++count;
    });
    return count;
  }

  void TearDown() override {
    sipua_clock_reset();
    StackFixture::TearDown();
  }

  peers::UdpPeer notifier;
  EventLog events;
  std::string last_subscribe;
};

TEST_F(Subscriptions, InitialSubscribeCarriesContactExpiresAndEventInOrder) {
  locked([&] {
    osip_message_t* request = nullptr;
    EXPECT_EQ(sipua_subscribe_build_initial_request(&request, to().c_str(), "<sip:alice@127.0.0.1>", "", "", 600),
              SIPUA_BADPARAMETER);
    EXPECT_EQ(request, nullptr);
    ASSERT_EQ(sipua_subscribe_build_initial_request(&request, to().c_str(), "<sip:alice@127.0.0.1>", "",
                                                    "message-summary", 300),
              0);
    std::string text = sipua_test::text_of(request);
    size_t contact = text.find("\r\nContact: ");
    size_t expires = text.find("\r\nExpires: 300\r\n");
    size_t event = text.find("\r\nEvent: message-summary\r\n");
    EXPECT_NE(contact, std::string::npos) << text;
    EXPECT_LT(contact, expires) << text;
    EXPECT_LT(expires, event) << text;
    EXPECT_EQ(text.find("\r\nRoute: "), std::string::npos) << text;
    osip_message_free(request);
  });
}

TEST_F(Subscriptions, NotifiesAreAnsweredAndReportedUntilTerminated) {
  int sid = subscribe();
  ASSERT_GT(sid, 0);
  answer(200, 120);
  ASSERT_TRUE(events.wait_for(SIPUA_SUBSCRIPTION_ANSWERED));
  const sipua_test::seen_event answered = *events.last(SIPUA_SUBSCRIPTION_ANSWERED);
  EXPECT_EQ(answered.sid, sid);
  EXPECT_GT(answered.did, 0);
  locked([&] {
    sipua_subscribe* record = nullptr;
    sipua_dialog* dialog = nullptr;
    ASSERT_EQ(sipua_subscribe_dialog_find(sid, &record, &dialog), 0);
    EXPECT_EQ(record->period, 120);
    osip_message_t* refresh = nullptr;
    EXPECT_EQ(sipua_subscribe_build_refresh_request(sid, &refresh), SIPUA_NOTFOUND);
  });

  struct notify_case {
    const char* state;
    int status;
    int ss_status;
  } cases[] = {{"pending;expires=120", 200, SIPUA_SS_PENDING},
               {"active;expires=120", 200, SIPUA_SS_ACTIVE},
               {"", 400, SIPUA_SS_ACTIVE}};
  int cseq = 1;
  for (const notify_case& c : cases) {
    SCOPED_TRACE(c.state);
    notify(cseq, c.state);
    EXPECT_EQ(notify_answer(cseq), c.status);
    if (c.status == 200) {
      ASSERT_TRUE(more_events(SIPUA_SUBSCRIPTION_NOTIFY, cseq - 1));
      EXPECT_EQ(events.last(SIPUA_SUBSCRIPTION_NOTIFY)->ss_status, c.ss_status);
      EXPECT_EQ(events.last(SIPUA_SUBSCRIPTION_NOTIFY)->did, answered.did);
      events.settle(100ms);
    }
    ++cseq;
  }
  int notifies = events.count(SIPUA_SUBSCRIPTION_NOTIFY);
  notify(cseq, "terminated;reason=noresource");
  EXPECT_EQ(notify_answer(cseq), 200);
  // The NOTIFY refused with 400 raises no event; the second delivery of the terminating one is the only request
  // outside dialogs the application hears.
  ASSERT_TRUE(more_events(SIPUA_MESSAGE_NEW, 0));
  events.settle();
  EXPECT_EQ(events.count(SIPUA_MESSAGE_NEW), 1);
  EXPECT_EQ(events.count(SIPUA_SUBSCRIPTION_NOTIFY), notifies + 1);
  EXPECT_EQ(events.last(SIPUA_SUBSCRIPTION_NOTIFY)->ss_status, SIPUA_SS_TERMINATED);
  EXPECT_EQ(events.last(SIPUA_MESSAGE_NEW)->duplicate, 1);
  EXPECT_EQ(subscriptions(), 0);
}

TEST_F(Subscriptions, EarlyNotifyCreatesTheDialog) {
  int sid = subscribe();
  notify(1, "active;expires=600");
  EXPECT_EQ(notify_answer(1), 200);
  ASSERT_TRUE(events.wait_for(SIPUA_SUBSCRIPTION_NOTIFY));
  int did = events.last(SIPUA_SUBSCRIPTION_NOTIFY)->did;
  EXPECT_GT(did, 0);
  EXPECT_EQ(events.last(SIPUA_SUBSCRIPTION_NOTIFY)->sid, sid);
  answer(200, 600);
  ASSERT_TRUE(events.wait_for(SIPUA_SUBSCRIPTION_ANSWERED));
  EXPECT_EQ(events.last(SIPUA_SUBSCRIPTION_ANSWERED)->did, did);
  locked([&] {
    sipua_subscribe* record = nullptr;
    sipua_dialog* dialog = nullptr;
    ASSERT_EQ(sipua_subscribe_dialog_find(did, &record, &dialog), 0);
    EXPECT_EQ(dialog->next, nullptr);
    EXPECT_EQ(dialog->dialog->state, DIALOG_CONFIRMED);
  });
}

TEST_F(Subscriptions, RefreshesAreAddressedToTheSubscribedUriWhicheverCreatedTheDialog) {
  const struct {
    const char* name;
    bool answered_first;
    int cseq;  // apart, so that no NOTIFY is taken for a retransmission of the row before
  } cases[] = {{"the 200 first", true, 1}, {"the NOTIFY first", false, 2}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const int sid = subscribe(60);
    ASSERT_GT(sid, 0);
    const int answered = events.count(SIPUA_SUBSCRIPTION_ANSWERED);
    const int notifies = events.count(SIPUA_SUBSCRIPTION_NOTIFY);
    if (each.answered_first) answer(200, 60);
    notify(each.cseq, "active;expires=60", "<sip:bob@127.0.0.1>");
    EXPECT_EQ(notify_answer(each.cseq), 200);
    ASSERT_TRUE(more_events(SIPUA_SUBSCRIPTION_NOTIFY, notifies));
    if (!each.answered_first) answer(200, 60);
    ASSERT_TRUE(more_events(SIPUA_SUBSCRIPTION_ANSWERED, answered));

    sipua_clock_advance(31);
    locked([] { sipua_automatic_refresh(); });
    auto refresh = notifier.receive_matching(3s, is_subscribe);
    ASSERT_TRUE(refresh.has_value());
    EXPECT_EQ(peers::header_value(refresh->bytes, "To"), to() + ";tag=notifier1");
    // Answered, so that no retransmission of it is taken for the next row's SUBSCRIBE.
    last_subscribe = refresh->bytes;
    answer(200, 60);
    events.settle(100ms);
    sipua_clock_reset();
    locked([&] { sipua_subscribe_remove(sid); });
  }
}

TEST_F(Subscriptions, AnOvertakenNotifyIsRefusedAndNotReported) {
  const struct {
    const char* name;
    bool answered_first;
    int newer_cseq;
  } cases[] = {{"after the 200", true, 2}, {"before the 200", false, 6}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    ASSERT_GT(subscribe(), 0);
    if (each.answered_first) {
      int answered = events.count(SIPUA_SUBSCRIPTION_ANSWERED);
      answer(200, 600);
      ASSERT_TRUE(more_events(SIPUA_SUBSCRIPTION_ANSWERED, answered));
    }
    int notifies = events.count(SIPUA_SUBSCRIPTION_NOTIFY);
    notify(each.newer_cseq, "active;expires=600");
    EXPECT_EQ(notify_answer(each.newer_cseq), 200);
    ASSERT_TRUE(more_events(SIPUA_SUBSCRIPTION_NOTIFY, notifies));
    notify(each.newer_cseq - 1, "pending;expires=600");
    EXPECT_EQ(notify_answer(each.newer_cseq - 1), 500);
    events.settle(200ms);
    EXPECT_EQ(events.count(SIPUA_SUBSCRIPTION_NOTIFY), notifies + 1);
    EXPECT_EQ(events.last(SIPUA_SUBSCRIPTION_NOTIFY)->ss_status, SIPUA_SS_ACTIVE);
  }
}

TEST_F(Subscriptions, RefreshWaitsForTheLaterOfHalfThePeriodAndItsLastMinute) {
  struct period_case {
    int period;
    time_t age;
  } cases[] = {{0, 0}, {30, 15}, {60, 30}, {120, 60}, {121, 61}, {600, 540}, {3600, 3540}};
  for (const period_case& c : cases) EXPECT_EQ(refresh_age(c.period), c.age) << c.period;

  subscribe();
  answer(200, 60);
  ASSERT_TRUE(events.wait_for(SIPUA_SUBSCRIPTION_ANSWERED));
  std::string initial = last_subscribe;
  locked([] { sipua_automatic_refresh(); });
  EXPECT_FALSE(notifier.receive_matching(300ms, is_subscribe).has_value());

  sipua_clock_advance(31);
  locked([] { sipua_automatic_refresh(); });
  auto refresh = notifier.receive_matching(3s, is_subscribe);
  ASSERT_TRUE(refresh.has_value());
  EXPECT_EQ(peers::header_value(refresh->bytes, "Expires"), "600");
  EXPECT_EQ(peers::header_value(refresh->bytes, "Event"), "presence");
  EXPECT_EQ(peers::header_value(refresh->bytes, "Accept"), "application/pidf+xml");
  EXPECT_EQ(peers::header_value(refresh->bytes, "Call-ID"), peers::header_value(initial, "Call-ID"));
  EXPECT_NE(sipua_test::CallerPeer::to_tag(refresh->bytes), "");
}

// The next queued event of the type, taken off the queue (others are dropped); null when none comes.
sipua_event* next_event(int type) {
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < deadline) {
    sipua_event* event = sipua_event_wait(0, 50);
    if (event != nullptr && event->type == type) return event;
    if (event != nullptr) sipua_event_free(event);
  }
  return nullptr;
}

TEST_F(Subscriptions, WrongPasswordStopsResendsAfterThree) {
  locked([] { ASSERT_EQ(sipua_add_authentication_info("alice", "alice", "wrong", nullptr, "test"), 0); });
  subscribe();
  const std::string challenge = "WWW-Authenticate: Digest realm=\"test\", nonce=\"n1\", algorithm=MD5\r\n";
  for (int resend = 1; resend <= 4; ++resend) {
    SCOPED_TRACE(resend);
    answer_with(401, challenge);
    sipua_event* failure = next_event(SIPUA_SUBSCRIPTION_REQUESTFAILURE);
    ASSERT_NE(failure, nullptr);
    int result = 0;
    locked([&] { result = sipua_default_action(failure); });
    sipua_event_free(failure);
    if (resend == 4) {
      EXPECT_EQ(result, SIPUA_UNDEFINED_ERROR);
      EXPECT_FALSE(notifier.receive_matching(300ms, is_subscribe).has_value());
      break;
    }
    ASSERT_EQ(result, 0);
    auto resent = notifier.receive_matching(3s, is_subscribe);
    ASSERT_TRUE(resent.has_value());
    EXPECT_TRUE(peers::header_value(resent->bytes, "Authorization").has_value());
    EXPECT_EQ(peers::header_value(resent->bytes, "Call-ID"), header("Call-ID"));
    last_subscribe = resent->bytes;
  }
}

TEST_F(Subscriptions, UnansweredSubscribeIsDroppedAfter64Seconds) {
  ASSERT_GT(subscribe(), 0);
  sipua_clock_advance(60);
  __sipua_wakeup();
  events.settle(300ms);
  EXPECT_EQ(subscriptions(), 1);
  sipua_clock_advance(5);
  EXPECT_TRUE(sipua_test::eventually([&] {
    __sipua_wakeup();
    return subscriptions() == 0;
  }));
}

}  // namespace
}  // namespace sipua
