// Requests inside a call's dialog that the SIP event thread answers itself, and the end of a call we cancel, against
// SIPp and a scripted callee on loopback. A test stand-in on the main thread answers the incoming call 200.
//
// Scenarios (RFC 3515 2.4.4, 2.4.5; RFC 3261 9.2):
// - a REFER inside the call is answered 202 and followed by a NOTIFY (Event refer, message/sipfrag
//   "SIP/2.0 100 Trying") whose Call-ID the call's record keeps; the REFER is then handed over;
// - NOTIFYs inside the call are answered 200; only one saying "SIP/2.0 200 OK" is handed over, one saying
//   "SIP/2.0 100 Trying" and one without a body are freed; INFO, OPTIONS and UPDATE are answered 200, and only
//   OPTIONS is shown to the main thread;
// - the 487 that ends the INVITE we CANCELled never reaches the main thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/calls/calls.h"
#include "peers/find_program.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "peers/udp_peer.h"
#include "support/looper_fixture.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

const std::string kScenarios = TVX_SIPP_SCENARIOS;

class LooperInCall : public LooperFixture {
 protected:
  void SetUp() override {
    LooperFixture::SetUp();
    start_phone();
    manager.on_event = [this](sipua::sipua_event& event) { answer_incoming_call(event); };
  }

  // The stand-in for the SIP manager's answer: 200 and a call record for the call.
  void answer_incoming_call(const sipua::sipua_event& event) {
    if (event.type != sipua::SIPUA_CALL_INVITE) return;
    locked([&] {
      osip_message_t* answer = nullptr;
      ASSERT_EQ(sipua::sipua_call_build_answer(event.tid, 200, &answer), 0);
      ASSERT_EQ(sipua::sipua_call_send_answer(event.tid, 200, answer), 0);
    });
    call& record = engine::calls[0];
    record.cid = event.cid;
    record.did = event.did;
    record.in_use = 1;
    record.slot_state = engine::SLOT_ACTIVE;
  }

  // Runs the SIPp scenario towards the phone while the main thread serves hand-overs: its exit status.
  int run_sipp(const std::string& scenario) {
    const peers::TempDir directory("tvx-looper-sipp-");
    const auto log = directory.path() / "sipp.log";
    peers::Sipp sipp({"-sf", kScenarios + "/" + scenario, "-m", "1", "-s", "test", "-timeout", "15s", "-timeout_error",
                      "-nostdin", "127.0.0.1:" + std::to_string(stack_port())},
                     log);
    main_thread.run_until([&] { return !sipp.running(); }, 25s);
    EXPECT_EQ(sipp.exit_status(), 0) << peers::read_text_file(log);
    return sipp.exit_status();
  }

  static std::vector<const looper_step*> handed_in_call(const std::vector<looper_step>& all, const char* method) {
    std::vector<const looper_step*> found;
    for (const looper_step& step : all)
      if (step.kind == looper_step::kHandedOver && step.type == sipua::SIPUA_CALL_MESSAGE_NEW && step.method == method)
        found.push_back(&step);
    return found;
  }
};

TEST_F(LooperInCall, ReferIsAnswered202ThenNotifiedAndHandedOverWithTheNotifyCallIdKept) {
  if (!peers::find_program("sipp")) GTEST_SKIP() << "SIPp is not installed";
  std::string kept_when_shown;
  manager.on_event = [&](sipua::sipua_event& event) {
    answer_incoming_call(event);
    if (event.type == sipua::SIPUA_CALL_MESSAGE_NEW) kept_when_shown = engine::calls[0].refer_notify_call_id;
  };
  run_sipp("refer_in_call.xml");
  run_until([](const auto& all) { return first_handed(all, sipua::SIPUA_CALL_CLOSED) != nullptr; }, 2s);
  const auto all = steps();
  const looper_step* accepted = first_sent(all, "REFER", 202);
  ASSERT_NE(accepted, nullptr);
  const looper_step* notify = nullptr;
  for (const looper_step& step : all)
    if (step.kind == looper_step::kSent && step.method == "NOTIFY") notify = &step;
  ASSERT_NE(notify, nullptr);
  EXPECT_GT(notify->sequence, accepted->sequence);
  EXPECT_EQ(peers::header_value(notify->text, "Event"), "refer");
  EXPECT_EQ(peers::header_value(notify->text, "Content-Type"), "message/sipfrag");
  EXPECT_NE(notify->text.find("\r\n\r\nSIP/2.0 100 Trying"), std::string::npos) << notify->text;
  // The main thread finds the NOTIFY's Call-ID in the call's record when it is shown the REFER.
  EXPECT_EQ(handed_in_call(all, "REFER").size(), 1u);
  EXPECT_EQ(kept_when_shown, peers::header_value(notify->text, "Call-ID").value_or("?"));
}

TEST_F(LooperInCall, RequestsInTheCallAreAnswered200AndOnlySomeHandedOver) {
  if (!peers::find_program("sipp")) GTEST_SKIP() << "SIPp is not installed";
  run_sipp("requests_in_call.xml");
  const auto all = steps();
  struct request_case {
    const char* method;
    int answered;  // 200s sent
    int shown;     // hand-overs
  };
  for (const request_case example : {request_case{"NOTIFY", 3, 1}, request_case{"INFO", 1, 0},
                                     request_case{"OPTIONS", 1, 1}, request_case{"UPDATE", 1, 0}}) {
    int answered = 0;
    for (const looper_step& step : all)
      if (step.kind == looper_step::kSent && step.cseq_method == example.method && step.status == 200) ++answered;
    EXPECT_EQ(answered, example.answered) << example.method;
    EXPECT_EQ(handed_in_call(all, example.method).size(), static_cast<std::size_t>(example.shown)) << example.method;
  }
  // The NOTIFY shown is the one saying the transfer target answered.
  const auto notifies = handed_in_call(all, "NOTIFY");
  ASSERT_EQ(notifies.size(), 1u);
  EXPECT_NE(notifies[0]->text.find("SIP/2.0 200 OK"), std::string::npos);
}

// The start of an answer to `request`: status line, its Via, From, To (with our tag), Call-ID and CSeq.
std::string answer_to(const std::string& request, const std::string& status_line) {
  const auto copy = [&](const char* name) {
    return std::string(name) + ": " + *peers::header_value(request, name) + "\r\n";
  };
  std::string to = *peers::header_value(request, "To");
  if (to.find(";tag=") == std::string::npos) to += ";tag=callee1";
  return "SIP/2.0 " + status_line + "\r\n" + copy("Via") + copy("From") + "To: " + to + "\r\n" + copy("Call-ID") +
         copy("CSeq") + "Contact: <sip:callee@127.0.0.1>\r\nContent-Length: 0\r\n\r\n";
}

TEST_F(LooperInCall, RequestTerminatedAfterOurCancelIsNotHandedOver) {
  peers::UdpPeer callee;
  locked([&] {
    osip_message_t* invite = nullptr;
    const std::string to = "<sip:callee@127.0.0.1:" + std::to_string(callee.port()) + ">";
    ASSERT_EQ(sipua::sipua_call_build_initial_invite(&invite, to.c_str(), "<sip:alice@127.0.0.1>", nullptr, "x"), 0);
    ASSERT_GT(sipua::sipua_call_send_initial_invite(invite), 0);
  });
  const auto starts_with = [](const char* method) {
    return [method](const peers::Datagram& datagram) { return peers::first_line(datagram.bytes).starts_with(method); };
  };
  const auto invite = callee.receive_matching(3s, starts_with("INVITE "));
  ASSERT_TRUE(invite.has_value());
  ASSERT_TRUE(callee.send_to(invite->from_port, answer_to(invite->bytes, "180 Ringing")));
  ASSERT_TRUE(run_until([](const auto& all) { return first_handed(all, sipua::SIPUA_CALL_RINGING) != nullptr; }));
  const looper_step ringing = *first_handed(steps(), sipua::SIPUA_CALL_RINGING);
  locked([&] { ASSERT_EQ(sipua::sipua_call_terminate(ringing.cid, ringing.did), 0); });
  const auto cancel = callee.receive_matching(3s, starts_with("CANCEL "));
  ASSERT_TRUE(cancel.has_value());
  ASSERT_TRUE(callee.send_to(cancel->from_port, answer_to(cancel->bytes, "200 OK")));
  ASSERT_TRUE(callee.send_to(invite->from_port, answer_to(invite->bytes, "487 Request Terminated")));
  // The stack's ACK shows the 487 arrived; the event thread then has a moment to (wrongly) hand it over.
  EXPECT_TRUE(callee.receive_matching(3s, starts_with("ACK ")).has_value());
  run_for(1s);
  for (const looper_step& step : steps()) {
    if (step.kind == looper_step::kHandedOver) EXPECT_NE(step.status, 487) << "type " << step.type;
  }
}

}  // namespace
}  // namespace calls_test
