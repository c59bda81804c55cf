// Publications, MESSAGE and OPTIONS against a scripted loopback server.
//
// Scenarios (RFC 3903 for PUBLISH, RFC 3428 for MESSAGE, RFC 3261 11 for OPTIONS):
// - PUBLISH carries Expires ("3600" without one) and Event after the common headers, and the body with its type
//   (4); a body without type is refused;
// - the first PUBLISH of an address carries no SIP-If-Match; the next one for the same address in other letter case
//   carries the whole entity tag of the last 2xx and the CSeq after the last PUBLISH (4.3, 4.4); a shorter grant
//   lowers the period so that the refresh comes before the grant ends;
// - a 412, or a 500 as kamailio gives for an unknown tag, to a PUBLISH with SIP-If-Match forgets the tag, so the
//   next PUBLISH starts afresh (4.4, 6); a closing PUBLISH (Expires 0) leaves the list once answered;
// - a PUBLISH challenged with 401 is resent with credentials in place of the last one, at most three times in a row
//   for a wrong password (RFC 3261 22.2);
// - MESSAGE is built and sent outside dialogs, its 200 reported; answers to a received MESSAGE: status 300 without
//   answer, 150 without answer and a second answer are refused;
// - OPTIONS is built with Accept and Expires "120" and answered with a default 200.
#include "publish/publish.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "request_builders_support.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::EventLog;

constexpr char kPidf[] = "<?xml version=\"1.0\"?><presence/>";

bool starts(const peers::Datagram& datagram, const std::string& method) {
  return peers::first_line(datagram.bytes).rfind(method + " ", 0) == 0;
}

class Publications : public sipua_test::StackFixture {
 protected:
  std::string server_uri() const { return "<sip:alice@127.0.0.1:" + std::to_string(server.port()) + ">"; }

  int publish(const char* aor, const char* expires) {
    int result = 0;
    locked([&] {
      osip_message_t* message = nullptr;
      result = sipua_build_publish(&message, server_uri().c_str(), "<sip:alice@127.0.0.1>", nullptr, "presence",
                                   expires, "application/pidf+xml", kPidf);
      if (result == 0) result = sipua_publish(message, aor);
    });
    return result;
  }

  std::string received(const std::string& method) {
    auto datagram =
        server.receive_matching(3s, [&](const peers::Datagram& candidate) { return starts(candidate, method); });
    return datagram ? datagram->bytes : "";
  }

  void answer(const std::string& request, int status, const std::string& extra = "") {
    auto header = [&](const char* name) { return peers::header_value(request, name).value_or(""); };
    server.send_to(stack_port(), "SIP/2.0 " + std::to_string(status) + " Answer\r\nVia: " + header("Via") +
                                     "\r\nFrom: " + header("From") + "\r\nTo: " + header("To") +
                                     ";tag=server1\r\nCall-ID: " + header("Call-ID") + "\r\nCSeq: " + header("CSeq") +
                                     "\r\n" + extra + "Content-Length: 0\r\n\r\n");
  }

  // Publishes, answers with the status and waits for the PUBLISH event: the PUBLISH as the server got it.
  std::string published(const char* aor, int status, const std::string& extra = "", const char* expires = "600") {
    EXPECT_EQ(publish(aor, expires), 0);
    std::string request = received("PUBLISH");
    EXPECT_FALSE(request.empty());
    int seen = events.count(status < 300 ? SIPUA_MESSAGE_ANSWERED : SIPUA_MESSAGE_SERVERFAILURE) +
               events.count(SIPUA_MESSAGE_REQUESTFAILURE);
    answer(request, status, extra);
    EXPECT_TRUE(sipua_test::eventually([&] {
      events.settle(20ms);
      return events.count(status < 300 ? SIPUA_MESSAGE_ANSWERED : SIPUA_MESSAGE_SERVERFAILURE) +
                 events.count(SIPUA_MESSAGE_REQUESTFAILURE) >
             seen;
    }));
    return request;
  }

  static int cseq_number(const std::string& request) {
    return std::stoi(peers::header_value(request, "CSeq").value_or("0"));
  }

  int publications() {
    int count = 0;
    locked([&] {
      for (sipua_pub* record = sipua_ctx.publications; record != nullptr; record = record->next) ++count;
    });
    return count;
  }

  peers::UdpPeer server;
  EventLog events;
};

TEST_F(Publications, PublishCarriesExpiresEventAndBody) {
  locked([&] {
    osip_message_t* message = nullptr;
    EXPECT_EQ(sipua_build_publish(&message, server_uri().c_str(), "<sip:alice@127.0.0.1>", nullptr, "presence", nullptr,
                                  nullptr, kPidf),
              SIPUA_BADPARAMETER);
    ASSERT_EQ(sipua_build_publish(&message, server_uri().c_str(), "<sip:alice@127.0.0.1>", nullptr, "presence", nullptr,
                                  "application/pidf+xml", kPidf),
              0);
    std::string text = sipua_test::text_of(message);
    size_t expires = text.find("\r\nExpires: 3600\r\n");
    size_t event = text.find("\r\nEvent: presence\r\n");
    EXPECT_NE(expires, std::string::npos) << text;
    EXPECT_LT(expires, event) << text;
    EXPECT_EQ(peers::header_value(text, "Content-Type"), "application/pidf+xml");
    EXPECT_NE(text.find(kPidf), std::string::npos);
    osip_message_free(message);
  });
}

TEST_F(Publications, EntityTagAndCseqFollowThePublication) {
  const std::string tag(100, 'e');
  std::string first = published("sip:alice@127.0.0.1", 200, "SIP-ETag: " + tag + "\r\nExpires: 600\r\n");
  EXPECT_FALSE(peers::header_value(first, "SIP-If-Match").has_value());
  std::string second = published("SIP:Alice@127.0.0.1", 200, "SIP-ETag: second\r\n");
  EXPECT_EQ(peers::header_value(second, "SIP-If-Match"), tag);
  EXPECT_EQ(cseq_number(second), cseq_number(first) + 1);
  EXPECT_EQ(peers::header_value(published("sip:alice@127.0.0.1", 200), "SIP-If-Match"), "second");
  EXPECT_EQ(publications(), 1);
}

// Refreshed once older than the period minus 60 s, a publication granted g seconds refreshes at the later of g / 2
// and g - 60, before the grant ends.
TEST_F(Publications, AShorterGrantBringsTheRefreshBeforeItEnds) {
  struct grant_case {
    const char* aor;
    std::string extra;
    int period;
  } cases[] = {{"sip:g30@127.0.0.1", "Expires: 30\r\n", 75},
               {"sip:g300@127.0.0.1", "Expires: 300\r\n", 300},
               {"sip:g590@127.0.0.1", "Expires: 590\r\n", 590},
               {"sip:none@127.0.0.1", "", 600}};
  for (const grant_case& each : cases) {
    SCOPED_TRACE(each.aor);
    published(each.aor, 200, each.extra);
    locked([&] {
      sipua_pub* publication = nullptr;
      ASSERT_EQ(_sipua_pub_find_by_aor(&publication, each.aor), SIPUA_OK);
      EXPECT_EQ(publication->period, each.period);
    });
  }
}

TEST_F(Publications, RefusedEntityTagIsForgotten) {
  struct refusal_case {
    int status;
  } cases[] = {{412}, {500}};
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.status);
    published("sip:alice@127.0.0.1", 200, "SIP-ETag: kept\r\n");
    std::string refused = published("sip:alice@127.0.0.1", c.status);
    EXPECT_EQ(peers::header_value(refused, "SIP-If-Match"), "kept");
    std::string fresh = published("sip:alice@127.0.0.1", 200, "SIP-ETag: new\r\n");
    EXPECT_FALSE(peers::header_value(fresh, "SIP-If-Match").has_value());
  }
}

TEST_F(Publications, WrongPasswordStopsResendsAfterThree) {
  locked([] { ASSERT_EQ(sipua_add_authentication_info("alice", "alice", "wrong", nullptr, "test"), 0); });
  ASSERT_EQ(publish("sip:alice@127.0.0.1", "600"), 0);
  std::string request = received("PUBLISH");
  for (int resend = 1; resend <= 4; ++resend) {
    SCOPED_TRACE(resend);
    answer(request, 401, "WWW-Authenticate: Digest realm=\"test\", nonce=\"n1\", algorithm=MD5\r\n");
    sipua_event* failure = nullptr;
    ASSERT_TRUE(sipua_test::eventually([&] {
      failure = sipua_event_wait(0, 50);
      if (failure != nullptr && failure->type != SIPUA_MESSAGE_REQUESTFAILURE) {
        sipua_event_free(failure);
        failure = nullptr;
      }
      return failure != nullptr;
    }));
    int result = 0;
    locked([&] { result = sipua_default_action(failure); });
    sipua_event_free(failure);
    if (resend == 4) {
      EXPECT_EQ(result, SIPUA_UNDEFINED_ERROR);
      break;
    }
    ASSERT_EQ(result, 0);
    std::string resent = received("PUBLISH");
    ASSERT_FALSE(resent.empty());
    EXPECT_TRUE(peers::header_value(resent, "Authorization").has_value());
    EXPECT_EQ(cseq_number(resent), cseq_number(request) + 1);
    request = resent;
  }
  EXPECT_EQ(publications(), 1);
}

TEST_F(Publications, ClosingPublicationLeavesOnceAnswered) {
  published("sip:alice@127.0.0.1", 200, "SIP-ETag: open\r\n");
  published("sip:alice@127.0.0.1", 200, "", "0");
  EXPECT_TRUE(sipua_test::eventually([&] {
    __sipua_wakeup();
    return publications() == 0;
  }));
}

TEST_F(Publications, MessageIsSentAndItsAnswerReported) {
  locked([&] {
    osip_message_t* message = nullptr;
    EXPECT_EQ(sipua_message_build_request(&message, "MESSAGE", "", "<sip:alice@127.0.0.1>", nullptr),
              SIPUA_BADPARAMETER);
    ASSERT_EQ(sipua_message_build_request(&message, "MESSAGE", server_uri().c_str(), "<sip:alice@127.0.0.1>", ""), 0);
    osip_message_set_content_type(message, "text/plain");
    osip_message_set_body(message, "hello", 5);
    ASSERT_EQ(sipua_message_send_request(message), 0);
  });
  std::string message = received("MESSAGE");
  ASSERT_FALSE(message.empty());
  EXPECT_NE(message.find("\r\n\r\nhello"), std::string::npos);
  answer(message, 200);
  EXPECT_TRUE(events.wait_for(SIPUA_MESSAGE_ANSWERED));
}

TEST_F(Publications, ReceivedMessageAndOptionsAreAnsweredOnce) {
  for (const char* method : {"MESSAGE", "OPTIONS"}) {
    SCOPED_TRACE(method);
    std::string call_id = std::string("in-") + method;
    std::string port = std::to_string(server.port());
    server.send_to(stack_port(),
                   std::string(method) + " sip:alice@127.0.0.1:" + std::to_string(stack_port()) +
                       " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK" + call_id +
                       "\r\nFrom: <sip:bob@127.0.0.1>;tag=b1\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + call_id +
                       "\r\nCSeq: 1 " + method + "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
    int seen = events.count(SIPUA_MESSAGE_NEW);
    ASSERT_TRUE(sipua_test::eventually([&] {
      events.settle(20ms);
      return events.count(SIPUA_MESSAGE_NEW) > seen;
    }));
    int tid = events.last(SIPUA_MESSAGE_NEW)->tid;
    bool options = std::string(method) == "OPTIONS";
    auto send = options ? sipua_options_send_answer : sipua_message_send_answer;
    locked([&] {
      EXPECT_EQ(send(tid, 300, nullptr), SIPUA_UNDEFINED_ERROR);
      EXPECT_EQ(send(tid, 150, nullptr), SIPUA_BADPARAMETER);
      EXPECT_EQ(send(tid + 1000, 200, nullptr), SIPUA_NOTFOUND);
      EXPECT_EQ(send(tid, 200, nullptr), 0);
    });
    auto answered = server.receive_matching(
        3s, [&](const peers::Datagram& d) { return peers::header_value(d.bytes, "Call-ID") == call_id; });
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(peers::status_code(answered->bytes), 200);
    // The answered transaction is freed but for its answer: a second answer is refused, none can be built.
    locked([&] {
      osip_message_t* again = nullptr;
      EXPECT_EQ(sipua_message_build_answer(tid, 486, &again), SIPUA_NOTFOUND);
      EXPECT_EQ(send(tid, 486, nullptr), SIPUA_WRONG_STATE);
    });
  }
}

TEST_F(Publications, OptionsCarryAcceptAndExpires) {
  locked([&] {
    osip_message_t* options = nullptr;
    EXPECT_EQ(sipua_options_build_request(&options, "", "<sip:alice@127.0.0.1>", nullptr), SIPUA_BADPARAMETER);
    ASSERT_EQ(sipua_options_build_request(&options, server_uri().c_str(), "<sip:alice@127.0.0.1>", ""), 0);
    std::string text = sipua_test::text_of(options);
    EXPECT_EQ(peers::header_value(text, "Accept"), "application/sdp");
    EXPECT_EQ(peers::header_value(text, "Expires"), "120");
    ASSERT_EQ(sipua_options_send_request(options), 0);
  });
  EXPECT_FALSE(received("OPTIONS").empty());
}

}  // namespace
}  // namespace sipua
