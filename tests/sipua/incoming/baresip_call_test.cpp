// A real baresip calling the running stack over loopback UDP; the test is the stack's application, reading the events
// on its own thread without the lock, as the program does.
//
// Scenarios (RFC 3261):
// - baresip calls: the stack answers 100 (8.2.6.1, 17.2.1) and 101 with a To tag and a Contact (12.1.1) by itself, to
//   where the Via names (18.2.2), and the INVITE reaches the application with its call, dialog and transaction
//   numbers and a copy of the request;
// - baresip hangs up while the call rings: its CANCEL gets 200 and the INVITE 487 (9.2), baresip acknowledges the 487
//   (17.1.1.3) and closes the call; the application hears CALL_CLOSED with the 487, then CALL_RELEASED once the
//   INVITE server transaction ended (17.2.1), and nothing else;
// - the application refuses the call with 486 (13.3.1.3, 21.4.24): baresip acknowledges it and closes the call; the
//   application hears CALL_CLOSED with the 486, then CALL_RELEASED.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "call/call.h"
#include "call/call_api.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/baresip.h"
#include "peers/find_program.h"
#include "peers/sip_text.h"
#include "response/response_builders.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::EventLog;

constexpr auto kSipTimeout = 5s;
// The INVITE server transaction ends on timer I, T4 (5 s) after the ACK over UDP (RFC 3261 17.2.1).
constexpr auto kReleaseTimeout = 10s;

constexpr const char* kSentPrefix = "Message sent: (to dest=";
constexpr const char* kReceivedPrefix = "Received message: \n";

struct traced_message {
  std::string destination;  // "host:port" of a sent message, empty for a received one
  std::string text;
};

// The messages the stack traced with the prefix, in order.
std::vector<traced_message> traced(const sipua_test::TraceCapture& trace, const std::string& prefix) {
  std::vector<traced_message> result;
  for (const sipua_test::trace_line& line : trace.lines()) {
    if (!line.text.starts_with(prefix)) continue;
    std::string rest = line.text.substr(prefix.size());
    if (prefix == kReceivedPrefix) {
      result.push_back({"", rest});
      continue;
    }
    std::string::size_type close = rest.find(")\n");
    if (close == std::string::npos) continue;
    result.push_back({rest.substr(0, close), rest.substr(close + 2)});
  }
  return result;
}

bool has_cseq_method(const std::string& message, const std::string& method) {
  std::string cseq = peers::header_value(message, "CSeq").value_or("");
  return cseq.size() > method.size() && cseq.ends_with(" " + method);
}

bool is_request(const std::string& message, const std::string& method) {
  return peers::first_line(message).starts_with(method + " ");
}

class BaresipCall : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
    StackFixture::SetUp();
    baresip = peers::Baresip::start();
    ASSERT_NE(baresip, nullptr) << "baresip did not start; see the test output";
  }

  void TearDown() override {
    baresip.reset();
    StackFixture::TearDown();
  }

  std::string stack_uri() const { return "sip:tvx@127.0.0.1:" + std::to_string(stack_port()); }
  std::string baresip_destination() const { return "127.0.0.1:" + std::to_string(baresip->sip_port()); }

  // baresip dials the stack; the INVITE event the application got.
  std::optional<sipua_test::seen_event> incoming_call() {
    if (!baresip->dial(stack_uri()) || !events.wait_for(SIPUA_CALL_INVITE, kSipTimeout)) return std::nullopt;
    return *events.first(SIPUA_CALL_INVITE);
  }

  // The call rings at baresip's end, so a hang-up there is a CANCEL (RFC 3261 9.1).
  bool baresip_took_101() {
    return sipua_test::eventually([&] { return baresip_logged("SIP Progress: 101 Dialog Establishement"); });
  }

  // The INVITE the stack received from baresip, empty before it came.
  std::string received_invite() const {
    for (const traced_message& message : traced(trace, kReceivedPrefix))
      if (is_request(message.text, "INVITE")) return message.text;
    return "";
  }

  std::string call_id() const { return peers::header_value(received_invite(), "Call-ID").value_or(""); }

  // The answers the stack sent for the call to requests of the method, in order, retransmissions left out.
  std::vector<traced_message> answers_sent(const std::string& method) const {
    const std::string id = call_id();
    std::vector<traced_message> result;
    for (const traced_message& message : traced(trace, kSentPrefix)) {
      if (peers::status_code(message.text) == 0 || !has_cseq_method(message.text, method)) continue;
      if (peers::header_value(message.text, "Call-ID") != id) continue;
      if (!result.empty() && peers::status_code(result.back().text) == peers::status_code(message.text)) continue;
      result.push_back(message);
    }
    return result;
  }

  std::vector<int> statuses_sent(const std::string& method) const {
    std::vector<int> result;
    for (const traced_message& answer : answers_sent(method)) result.push_back(peers::status_code(answer.text));
    return result;
  }

  bool ack_received() const {
    const std::string id = call_id();
    for (const traced_message& message : traced(trace, kReceivedPrefix))
      if (is_request(message.text, "ACK") && peers::header_value(message.text, "Call-ID") == id) return true;
    return false;
  }

  // baresip logs each provisional answer it takes for its call ("call: SIP Progress: 100 Trying").
  bool baresip_logged(const std::string& text) const {
    std::ifstream file(baresip->log_path());
    std::stringstream log;
    log << file.rdbuf();
    return log.str().find(text) != std::string::npos;
  }

  // Waits for the call's release, then for anything the stack would still report.
  void wait_for_release() {
    EXPECT_TRUE(events.wait_for(SIPUA_CALL_RELEASED, kReleaseTimeout));
    events.settle();
  }

  // The closing events carry the call's numbers and the final answer sent.
  void expect_closed_and_released(const sipua_test::seen_event& invite, int status) {
    const sipua_test::seen_event* closed = events.first(SIPUA_CALL_CLOSED);
    const sipua_test::seen_event* released = events.first(SIPUA_CALL_RELEASED);
    ASSERT_NE(closed, nullptr);
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(closed->cid, invite.cid);
    // The final answer ended the early dialog, and a dialog record without a dialog is numbered -1.
    EXPECT_EQ(closed->did, -1);
    EXPECT_EQ(closed->tid, invite.tid);
    EXPECT_EQ(closed->response_status, status);
    EXPECT_EQ(released->cid, invite.cid);
    locked([] { EXPECT_EQ(sipua_ctx.calls, nullptr); });
  }

  std::unique_ptr<peers::Baresip> baresip;
  EventLog events;
};

TEST_F(BaresipCall, TheStackAnswers100And101ByItselfAndReportsTheInvite) {
  std::optional<sipua_test::seen_event> invite = incoming_call();
  ASSERT_TRUE(invite);
  EXPECT_GT(invite->cid, 0);
  EXPECT_GT(invite->did, 0);
  EXPECT_GT(invite->tid, 0);
  EXPECT_EQ(invite->request_method, "INVITE");
  EXPECT_EQ(events.types(), std::vector<int>{SIPUA_CALL_INVITE});
  locked([&] {
    ASSERT_NE(sipua_ctx.calls, nullptr);
    EXPECT_EQ(sipua_ctx.calls->cid, invite->cid);
    ASSERT_NE(sipua_ctx.calls->inc_tr, nullptr);
    EXPECT_EQ(sipua_ctx.calls->inc_tr->transactionid, invite->tid);
  });

  ASSERT_TRUE(sipua_test::eventually([&] { return statuses_sent("INVITE").size() == 2; }));
  EXPECT_EQ(statuses_sent("INVITE"), (std::vector<int>{100, 101}));
  std::vector<traced_message> answers = answers_sent("INVITE");
  for (const traced_message& answer : answers) EXPECT_EQ(answer.destination, baresip_destination());
  EXPECT_EQ(peers::header_value(answers[0].text, "To"), peers::header_value(received_invite(), "To"))
      << "a 100 makes no dialog, so it adds no tag";
  EXPECT_NE(peers::header_value(answers[1].text, "To").value_or("").find(";tag="), std::string::npos);
  EXPECT_TRUE(peers::header_value(answers[1].text, "Contact").has_value());
  EXPECT_TRUE(baresip_took_101());
  EXPECT_TRUE(baresip_logged("SIP Progress: 100 Trying"));
}

TEST_F(BaresipCall, AHangUpWhileRingingGets200And487ThenClosesAndReleasesTheCall) {
  std::optional<sipua_test::seen_event> invite = incoming_call();
  ASSERT_TRUE(invite);
  ASSERT_TRUE(baresip_took_101());

  ASSERT_TRUE(baresip->hangup());
  EXPECT_TRUE(baresip->wait_for_event("CALL_CLOSED", kSipTimeout));
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_CLOSED, kSipTimeout));
  wait_for_release();

  EXPECT_EQ(events.types(), (std::vector<int>{SIPUA_CALL_INVITE, SIPUA_CALL_CLOSED, SIPUA_CALL_RELEASED}));
  expect_closed_and_released(*invite, 487);
  EXPECT_EQ(statuses_sent("CANCEL"), std::vector<int>{200});
  for (const traced_message& answer : answers_sent("CANCEL")) EXPECT_EQ(answer.destination, baresip_destination());
  EXPECT_EQ(statuses_sent("INVITE"), (std::vector<int>{100, 101, 487}));
  EXPECT_TRUE(ack_received()) << "baresip acknowledges the 487";
}

TEST_F(BaresipCall, ARefusalWith486ClosesTheCallAtBothEnds) {
  std::optional<sipua_test::seen_event> invite = incoming_call();
  ASSERT_TRUE(invite);

  locked([&] {
    sipua_call* call = sipua_ctx.calls;
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(_sipua_answer_invite_123456xx(call, call->dialogs, 486, nullptr, 1), 0);
  });
  std::optional<std::string> closed = baresip->wait_for_event("CALL_CLOSED", kSipTimeout);
  ASSERT_TRUE(closed);
  EXPECT_NE(closed->find("486"), std::string::npos) << *closed;
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_CLOSED, kSipTimeout));
  wait_for_release();

  EXPECT_EQ(events.types(), (std::vector<int>{SIPUA_CALL_INVITE, SIPUA_CALL_CLOSED, SIPUA_CALL_RELEASED}));
  expect_closed_and_released(*invite, 486);
  EXPECT_EQ(statuses_sent("INVITE"), (std::vector<int>{100, 101, 486}));
  EXPECT_TRUE(ack_received()) << "baresip acknowledges the 486";
}

}  // namespace
}  // namespace sipua
