// Instant messages between the stack and a real baresip, both registered with a real kamailio that relays the
// MESSAGEs between them; the test is the stack's application and answers the MESSAGEs it gets.
//
// Scenarios (RFC 3428, RFC 3261 16):
// - a MESSAGE the stack sends to baresip's address of record reaches baresip through kamailio with its text, type
//   and sender, and its 200 comes back as the answered-message event (RFC 3428 7);
// - a MESSAGE baresip sends to the stack's address of record arrives as a new-message event with the text; the
//   application's answer (200, or the 403 and 406 the program may choose) reaches baresip (RFC 3428 7).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "event_log.h"
#include "peers/baresip.h"
#include "peers/find_program.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "sipua/sipua.h"
#include "support/kamailio_registration.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::EventLog;

constexpr auto kSipTimeout = 5s;
constexpr const char* kStackUser = "tvx";

class BaresipMessages : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    if (!peers::find_program("kamailio", {"/usr/sbin"})) GTEST_SKIP() << "kamailio is not installed";
    if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
    StackFixture::SetUp();
    kamailio = peers::Kamailio::start();
    ASSERT_NE(kamailio, nullptr) << "kamailio did not start; see the test output";
    // Contacts name the loopback address, where kamailio relays to the stack.
    locked([] { ASSERT_EQ(sipua_set_option(SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0); });
    ASSERT_GT(sipua_test::register_with_kamailio(*kamailio, kStackUser), 0) << kamailio->rpc("ul.dump");
    baresip = peers::Baresip::start(
        {.registrar = server(), .contacts = {{"sip:" + std::string(kStackUser) + "@" + server()}}, .sip_trace = true});
    ASSERT_NE(baresip, nullptr) << "baresip did not start; see the test output";
    ASSERT_TRUE(sipua_test::kamailio_lists_binding(*kamailio, "tester")) << kamailio->rpc("ul.dump");
  }

  void TearDown() override {
    baresip.reset();
    StackFixture::TearDown();
    kamailio.reset();
  }

  std::string server() const { return "127.0.0.1:" + std::to_string(kamailio->port()); }

  int send_message(const char* text) {
    int result = 0;
    locked([&] {
      osip_message_t* message = nullptr;
      const std::string to = "<sip:tester@" + server() + ">";
      const std::string from = "<sip:" + std::string(kStackUser) + "@127.0.0.1>";
      result = sipua_message_build_request(&message, "MESSAGE", to.c_str(), from.c_str(), nullptr);
      if (result != 0) return;
      osip_message_set_content_type(message, "text/plain");
      osip_message_set_body(message, text, std::strlen(text));
      result = sipua_message_send_request(message);
    });
    return result;
  }

  std::unique_ptr<peers::Kamailio> kamailio;
  std::unique_ptr<peers::Baresip> baresip;
  EventLog events;
};

TEST_F(BaresipMessages, StacksMessageReachesBaresipAndItsAnswerComesBack) {
  ASSERT_EQ(send_message("Hello from the stack"), 0);
  const auto received = baresip->wait_for_request("MESSAGE", kSipTimeout);
  ASSERT_TRUE(received) << "see " << baresip->log_path();
  EXPECT_EQ(peers::message_body(*received), "Hello from the stack");
  EXPECT_EQ(peers::header_value(*received, "Content-Type"), "text/plain");
  EXPECT_NE(peers::header_value(*received, "From").value_or("").find("sip:tvx@127.0.0.1"), std::string::npos);
  // kamailio relayed it: its Via is on top.
  EXPECT_NE(peers::header_value(*received, "Via").value_or("").find(server()), std::string::npos);

  ASSERT_TRUE(events.wait_for(SIPUA_MESSAGE_ANSWERED, kSipTimeout));
  EXPECT_EQ(events.last(SIPUA_MESSAGE_ANSWERED)->response_status, 200);
  EXPECT_EQ(events.count(SIPUA_MESSAGE_REQUESTFAILURE), 0);
}

TEST_F(BaresipMessages, BaresipsMessageArrivesAndTheApplicationsAnswerReachesIt) {
  for (int status : {200, 403, 406}) {
    SCOPED_TRACE(status);
    const std::string text = "Hello from baresip " + std::to_string(status);
    const int before = events.count(SIPUA_MESSAGE_NEW);
    ASSERT_TRUE(baresip->send_message(text));
    ASSERT_TRUE(sipua_test::eventually(
        [&] {
          events.settle(20ms);
          return events.count(SIPUA_MESSAGE_NEW) > before;
        },
        kSipTimeout));
    const sipua_test::seen_event* incoming = events.last(SIPUA_MESSAGE_NEW);
    EXPECT_EQ(incoming->request_method, "MESSAGE");
    EXPECT_EQ(incoming->request_body, text);
    ASSERT_GT(incoming->tid, 0);
    locked([&] { EXPECT_EQ(sipua_message_send_answer(incoming->tid, status, nullptr), 0); });
    const auto answer = baresip->wait_for_response("MESSAGE", kSipTimeout);
    ASSERT_TRUE(answer) << "see " << baresip->log_path();
    EXPECT_EQ(peers::status_code(*answer), status);
  }
}

}  // namespace
}  // namespace sipua
