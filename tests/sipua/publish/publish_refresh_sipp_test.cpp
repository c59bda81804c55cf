// The repair of refused PUBLISHes and challenged SUBSCRIBEs against SIPp server scenarios.
//
// Scenarios:
// - RFC 3903 4.4, 6: a refresh PUBLISH refused with 412 goes again without SIP-If-Match (the default action, which
//   still answers 1); that one refused with 423 goes again with the Min-Expires as its Expires (RFC 3261 10.3 as
//   RFC 3903 4.1 applies it), and the next answer is 200;
// - RFC 3261 22.2: the timer-driven action resends a SUBSCRIBE answered 401 with credentials, once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/sipua_internal.h"
#include "peers/sip_text.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

// One SIPp call: each request received is answered with its status line and extra header lines, in turn.
struct Answer {
  std::string request;
  std::string status;
  std::string extra;
};

std::string scenario(const std::vector<Answer>& answers) {
  std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"answers\">\n";
  for (const Answer& answer : answers) {
    text += "  <recv request=\"" + answer.request + "\"/>\n  <send><![CDATA[\nSIP/2.0 " + answer.status +
            "\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n" +
            answer.extra + "Content-Length: 0\n\n]]></send>\n";
  }
  return text + "</scenario>\n";
}

std::mutex sent_lock;
std::vector<std::string> sent_requests;  // guarded by sent_lock

void keep_requests(osip_message_t* message, int received) {
  if (received || !MSG_IS_REQUEST(message)) return;
  char* text = nullptr;
  size_t length = 0;
  if (osip_message_to_str(message, &text, &length) != 0) return;
  std::lock_guard<std::mutex> hold(sent_lock);
  sent_requests.emplace_back(text, length);
  osip_free(text);
}

std::vector<std::string> sent() {
  std::lock_guard<std::mutex> hold(sent_lock);
  return sent_requests;
}

class RefusedRequests : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    {
      std::lock_guard<std::mutex> hold(sent_lock);
      sent_requests.clear();
    }
    sipua_set_cbsip_message(keep_requests);
  }
  void TearDown() override {
    sipua_set_cbsip_message(nullptr);
    StackFixture::TearDown();
  }

  // A SIPp server for one call with these answers, on `port` from now on; stopped with the returned run.
  std::unique_ptr<peers::Sipp> sipp(const std::vector<Answer>& answers) {
    peers::write_text_file(dir.path() / "answers.xml", scenario(answers));
    auto run = std::make_unique<peers::Sipp>(std::vector<std::string>{"-sf", (dir.path() / "answers.xml").string(),
                                                                      "-m", "1", "-nostdin", "-timeout", "20s"},
                                             dir.path() / "sipp.log");
    port = run->port();
    return run;
  }

  int publish() {
    int result = 0;
    const std::string to = "<sip:alice@127.0.0.1:" + std::to_string(port) + ">";
    locked([&] {
      osip_message_t* message = nullptr;
      result = sipua_build_publish(&message, to.c_str(), "<sip:alice@127.0.0.1>", nullptr, "presence", "600",
                                   "application/pidf+xml", "<presence/>");
      if (result == 0) result = sipua_publish(message, "sip:alice@127.0.0.1");
    });
    return result;
  }

  // Waits for the final answers of the kind (the event types of the range), giving each to the action; the
  // statuses seen, up to the first 2xx.
  std::vector<int> final_answers(int first_type, int last_type, const std::function<int(sipua_event*)>& action) {
    std::vector<int> statuses;
    sipua_test::eventually(
        [&] {
          sipua_event* event = sipua_event_wait(0, 50);
          if (event == nullptr) return false;
          const bool wanted = event->type >= first_type && event->type <= last_type && event->response != nullptr &&
                              event->response->status_code >= 200;
          if (wanted) {
            statuses.push_back(event->response->status_code);
            locked([&] { EXPECT_EQ(action(event), 1) << event->response->status_code; });
          }
          const bool done = wanted && event->response->status_code < 300;
          sipua_event_free(event);
          return done;
        },
        10s);
    return statuses;
  }

  peers::TempDir dir{"tvx-sipp-"};
  uint16_t port = 0;  // the last SIPp's
};

// The requests of the method as first sent: a retransmission, which a slow peer draws, has its original's Via.
std::vector<std::string> of_method(const std::vector<std::string>& requests, const std::string& method) {
  std::vector<std::string> found;
  std::set<std::string> vias;
  for (const std::string& request : requests) {
    if (request.rfind(method + " ", 0) == 0 && vias.insert(peers::header_value(request, "Via").value_or("")).second)
      found.push_back(request);
  }
  return found;
}

TEST_F(RefusedRequests, PublishRefusedWith412Then423IsResentFreshWithTheMinExpires) {
  {
    auto first = sipp({{"PUBLISH", "200 OK", "SIP-ETag: t-1\nExpires: 600\n"}});
    ASSERT_EQ(publish(), 0);
    EXPECT_EQ(final_answers(SIPUA_MESSAGE_ANSWERED, SIPUA_MESSAGE_GLOBALFAILURE, sipua_default_action),
              std::vector<int>{200});
    first->stop();
  }
  auto refresh = sipp({{"PUBLISH", "412 Conditional Request Failed", ""},
                       {"PUBLISH", "423 Interval Too Brief", "Min-Expires: 1800\n"},
                       {"PUBLISH", "200 OK", "SIP-ETag: t-2\nExpires: 1800\n"}});
  ASSERT_EQ(publish(), 0);
  EXPECT_EQ(final_answers(SIPUA_MESSAGE_ANSWERED, SIPUA_MESSAGE_GLOBALFAILURE, sipua_default_action),
            (std::vector<int>{412, 423, 200}));
  refresh->stop();

  const std::vector<std::string> publishes = of_method(sent(), "PUBLISH");
  ASSERT_EQ(publishes.size(), 4u);
  EXPECT_EQ(peers::header_value(publishes[1], "SIP-If-Match"), "t-1");
  EXPECT_EQ(peers::header_value(publishes[2], "SIP-If-Match"), std::nullopt);
  EXPECT_EQ(peers::header_value(publishes[2], "Expires"), "600");
  EXPECT_EQ(peers::header_value(publishes[3], "SIP-If-Match"), std::nullopt);
  EXPECT_EQ(peers::header_value(publishes[3], "Expires"), "1800");
  EXPECT_EQ(peers::header_value(publishes[3], "Call-ID"), peers::header_value(publishes[1], "Call-ID"));
}

TEST_F(RefusedRequests, TimedActionResendsAChallengedSubscribeWithCredentials) {
  locked([] { EXPECT_EQ(sipua_add_authentication_info("alice", "alice", "secret", nullptr, "tvx.test"), 0); });
  auto server = sipp({{"SUBSCRIBE", "401 Unauthorized", "WWW-Authenticate: Digest realm=\"tvx.test\", nonce=\"n1\"\n"},
                      {"SUBSCRIBE", "200 OK", "Expires: 600\nContact: <sip:sipp@127.0.0.1:[local_port]>\n"}});
  const std::string to = "<sip:bob@127.0.0.1:" + std::to_string(port) + ">";
  locked([&] {
    osip_message_t* subscribe = nullptr;
    ASSERT_EQ(sipua_subscribe_build_initial_request(&subscribe, to.c_str(), "<sip:alice@127.0.0.1>", nullptr,
                                                    "presence", 900),
              0);
    EXPECT_GT(sipua_subscribe_send_initial_request(subscribe), 0);
  });
  // The event thread's default action is left out: only the timer-driven one may resend.
  const auto timed = [](sipua_event*) {
    sipua_automatic_action();
    return 1;
  };
  EXPECT_EQ(final_answers(SIPUA_SUBSCRIPTION_NOANSWER, SIPUA_SUBSCRIPTION_GLOBALFAILURE, timed),
            (std::vector<int>{401, 200}));
  server->stop();

  const std::vector<std::string> subscribes = of_method(sent(), "SUBSCRIBE");
  ASSERT_GE(subscribes.size(), 2u);
  EXPECT_EQ(peers::header_value(subscribes[0], "Authorization"), std::nullopt);
  EXPECT_NE(peers::header_value(subscribes[1], "Authorization"), std::nullopt);
}

}  // namespace
}  // namespace sipua
