// A SIPp callee changes the call we placed: its answer refuses our video (port 0), then it holds the call, resumes it
// and offers video in re-INVITEs. The stack runs on loopback; its events are handed to the manager's SIPHandler as the
// event thread would.
//
// Scenarios: the peer's hold turns the line held by the peer and is answered recvonly; its resume connects the line
// again, answered sendrecv; its video offer after the port-0 answer is answered at once and rings nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "call_events_fixture.h"
#include "engine/calls/calls.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

// The SDP of the callee's offers and answer, version and audio direction given; video offered at port 40002 or
// refused with port 0.
std::string callee_sdp(int version, const char* direction, bool video) {
  return "v=0\no=bob 7 " + std::to_string(version) +
         " IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 40000 RTP/AVP 0 101\n"
         "a=rtpmap:101 telephone-event/8000\na=" +
         direction + "\n" + (video ? "m=video 40002 RTP/AVP 96\na=rtpmap:96 H264/90000\n" : "m=video 0 RTP/AVP 96\n");
}

// The callee's re-INVITE with the SDP, its 200 awaited and acknowledged; each after a pause that lets the test look.
std::string reinvite(int cseq, const std::string& sdp) {
  const std::string dialog =
      "From: <sip:bob@[local_ip]:[local_port]>;tag=sipp[call_number]\nTo: [$to]\nCall-ID: [call_id]\n";
  return "  <pause milliseconds=\"700\"/>\n  <send retrans=\"500\"><![CDATA[\nINVITE [$contact] SIP/2.0\n"
         "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n" +
         dialog + "CSeq: " + std::to_string(cseq) +
         " INVITE\nContact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\nContent-Type: application/sdp\n"
         "Content-Length: [len]\n\n" +
         sdp +
         "]]></send>\n  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"200\"/>\n"
         "  <send><![CDATA[\nACK [$contact] SIP/2.0\nVia: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n" +
         dialog + "CSeq: " + std::to_string(cseq) + " ACK\nContent-Length: 0\n\n]]></send>\n";
}

std::string callee_scenario() {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"callee\">\n"
         "  <recv request=\"INVITE\">\n    <action>\n"
         "      <ereg regexp=\"[^ ].*\" search_in=\"hdr\" header=\"From:\" check_it=\"true\" assign_to=\"to\"/>\n"
         "      <ereg regexp=\"sip:[^>]*\" search_in=\"hdr\" header=\"Contact:\" check_it=\"true\" "
         "assign_to=\"contact\"/>\n"
         "    </action>\n  </recv>\n"
         "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp[call_number]\n"
         "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\nContent-Type: application/sdp\n"
         "Content-Length: [len]\n\n" +
         callee_sdp(1, "sendrecv", false) + "]]></send>\n  <recv request=\"ACK\"/>\n" +
         reinvite(1, callee_sdp(2, "sendonly", false)) + reinvite(2, callee_sdp(3, "sendrecv", false)) +
         reinvite(3, callee_sdp(4, "sendrecv", true)) +
         "  <recv request=\"BYE\"/>\n  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
         "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n</scenario>\n";
}

class CallReinvitesTest : public phone_test::CallEventsFixture {
 protected:
  // Dispatches until the stack has sent that many 200s with SDP (answers to re-INVITEs); false after a bound.
  bool dispatch_until_answers(int count) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (sdp_answers().size() < static_cast<size_t>(count) && std::chrono::steady_clock::now() < until)
      dispatch_for(20ms);
    return sdp_answers().size() >= static_cast<size_t>(count);
  }

  static std::vector<std::string> sdp_answers() {
    std::vector<std::string> answers;
    for (const std::string& message : phone_test::RunningStack::sent())
      if (message.rfind("SIP/2.0 200 ", 0) == 0 && message.find("application/sdp") != std::string::npos)
        answers.push_back(message);
    return answers;
  }

  peers::TempDir dir_{"tvx-sipp-"};
};

TEST_F(CallReinvitesTest, TheCalleesHoldResumeAndVideoOfferChangeTheLineAndRingNothing) {
  peers::write_text_file(dir_.path() / "callee.xml", callee_scenario());
  peers::Sipp sipp({"-sf", (dir_.path() / "callee.xml").string(), "-m", "1", "-nostdin", "-timeout", "20s"},
                   dir_.path() / "sipp.log");
  const uint16_t sipp_port = sipp.port();
  announce_loopback();
  const ServerPtr account = NServer::ServerWithObject(
      {{"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(sipp_port)}, {"codec", 1}});
  NLine& placed = line(1);
  ASSERT_TRUE(call_lines_->SetState(LnStateReady, account, placed));
  ASSERT_TRUE(call_lines_->SetState(LnStateDialing, account, placed));
  placed.setValue(QStringLiteral("bob"), QStringLiteral("dial"));
  actions_->DialAtLine(placed);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (placed.State() != LnStateConnected && std::chrono::steady_clock::now() < until) dispatch_for(20ms);
  ASSERT_EQ(placed.State(), LnStateConnected) << peers::read_text_file(dir_.path() / "sipp.log");
  call* record = engine::call_locate_call_by_cid(placed.callId());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->remote_video_port, 0);

  const struct {
    const char* name;
    int line_state;
    const char* direction;  // of our answer
  } steps[] = {
      {"the peer holds", LnStateHolded2, "a=recvonly"},
      {"the peer resumes", LnStateConnected, "a=sendrecv"},
      {"the peer offers video after our port-0 answer", LnStateConnected, "a=sendrecv"},
  };
  int answered = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(dispatch_until_answers(++answered)) << peers::read_text_file(dir_.path() / "sipp.log");
    dispatch_for(100ms);
    EXPECT_EQ(placed.State(), step.line_state);
    const std::string answer = sdp_answers().back();
    EXPECT_NE(answer.find(step.direction), std::string::npos) << answer;
    EXPECT_EQ(ringing_line(), nullptr);
  }
  EXPECT_EQ(record->video_wanted, 1);
  EXPECT_TRUE(actions_->HangUpLine(placed));
  const auto ended = std::chrono::steady_clock::now() + 5s;
  while (sipp.running() && std::chrono::steady_clock::now() < ended) dispatch_for(50ms);
  EXPECT_FALSE(sipp.running()) << peers::read_text_file(dir_.path() / "sipp.log");
}

}  // namespace
}  // namespace phone
