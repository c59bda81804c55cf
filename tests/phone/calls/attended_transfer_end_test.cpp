// The end of an attended transfer we make (RFC 3515 section 2.4.5, RFC 5589 section 7.2): both our calls stay up
// while the transferee reports progress, and end once it reports success.
//
// Scenario: a SIPp transferee calls us; we consult carol, a second SIPp bound at kamailio, and transfer. The
// transferee accepts the REFER, sends a NOTIFY with "SIP/2.0 100 Trying" (subscription active), waits, and then one
// with "SIP/2.0 200 OK" (subscription terminated). A BYE before the second NOTIFY fails its scenario; after it, both
// transferee and carol get our BYE, both lines go back to Off and no call record is left.
#include <gtest/gtest.h>

#include <string>

#include "engine/calls/calls.h"
#include "kamailio_binding.h"
#include "line_fakes.h"
#include "live_calls_fixture.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "phone/nlines.h"
#include "phone/nsip_commands.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

// The SDP of the offer or, with a version above 1, of the answer to a hold.
std::string sdp(int version = 1) {
  return "v=0\no=sipp 1 " + std::to_string(version) +
         " IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio [media_port] RTP/AVP 0\n" +
         (version > 1 ? "a=recvonly\n" : "");
}

// An answer to the last request SIPp received; `extra` ends each of its headers with "\n".
std::string answer(const std::string& status, const std::string& extra = {}, int sdp_version = 2) {
  return "  <send><![CDATA[\nSIP/2.0 " + status +
         "\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n" + extra +
         "Content-Length: [len]\n\n" + (extra.find("application/sdp") != std::string::npos ? sdp(sdp_version) : "") +
         "]]></send>\n";
}

std::string recv(const std::string& what) { return "  <recv " + what + "/>\n"; }

std::string scenario(const std::string& steps) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"transfer\">\n" + steps + "</scenario>\n";
}

// SIPp's own request in its dialog with us, numbered by CSeq.
std::string in_dialog(const std::string& method, int cseq, const std::string& rest) {
  // An ACK is not retransmitted: it has no answer to stop it.
  return std::string(method == "ACK" ? "  <send>" : "  <send retrans=\"500\">") + "<![CDATA[\n" + method +
         " [next_url] SIP/2.0\nVia: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
         "From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\n"
         "To: <sip:alice@[remote_ip]:[remote_port]>[peer_tag_param]\nCall-ID: [call_id]\nCSeq: " +
         std::to_string(cseq) + " " + method + "\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
         rest + "]]></send>\n";
}

std::string refer_notify(int cseq, const std::string& state, const std::string& status_line) {
  return in_dialog("NOTIFY", cseq,
                   "Event: refer\nSubscription-State: " + state +
                       "\nContent-Type: message/sipfrag\nContent-Length: [len]\n\n" + status_line + "\n") +
         recv("response=\"200\"");
}

// Calls us, takes the hold of the consultation, accepts the REFER, reports "100 Trying", then success, and takes the
// BYE.
std::string transferee_scenario() {
  const std::string contact = "Contact: <sip:sipp@[local_ip]:[local_port]>\nContent-Type: application/sdp\n";
  return scenario(
      "  <send retrans=\"500\"><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
      "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
      "From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\nTo: <sip:alice@[remote_ip]:[remote_port]>\n"
      "Call-ID: [call_id]\nCSeq: 1 INVITE\nMax-Forwards: 70\n" +
      contact + "Content-Length: [len]\n\n" + sdp() + "]]></send>\n" + recv("response=\"100\" optional=\"true\"") +
      recv("response=\"180\" optional=\"true\"") + recv("response=\"200\" rrs=\"true\" timeout=\"20000\"") +
      in_dialog("ACK", 1, "Content-Length: 0\n\n") + recv("request=\"INVITE\" timeout=\"30000\"") +
      answer("200 OK", contact) + recv("request=\"ACK\"") + recv("request=\"REFER\" timeout=\"30000\"") +
      answer("202 Accepted", "Contact: <sip:sipp@[local_ip]:[local_port]>\n") +
      refer_notify(2, "active;expires=60", "SIP/2.0 100 Trying") + "  <pause milliseconds=\"1000\"/>\n" +
      refer_notify(3, "terminated;reason=noresource", "SIP/2.0 200 OK") + recv("request=\"BYE\"") + answer("200 OK"));
}

// Carol: answers the consultation call and its hold, and takes the BYE.
std::string carol_scenario() {
  const std::string contact = "Contact: <sip:carol@[local_ip]:[local_port]>\nContent-Type: application/sdp\n";
  return scenario(recv("request=\"INVITE\" timeout=\"30000\"") +
                  "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_Record-Route:]\n[last_From:]\n"
                  "[last_To:];tag=carol[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n" +
                  contact + "Content-Length: [len]\n\n" + sdp() + "]]></send>\n" + recv("request=\"ACK\"") +
                  recv("request=\"INVITE\" timeout=\"30000\"") + answer("200 OK", contact) + recv("request=\"ACK\"") +
                  recv("request=\"BYE\" timeout=\"30000\"") + answer("200 OK"));
}

class AttendedTransferEnd : public phone_test::LiveCallsFixture {
 protected:
  // Logged in, so that a selected free line can dial carol at kamailio.
  AttendedTransferEnd() { logged_in_ = true; }
  void SetUp() override {
    LiveCallsFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The buttons the window gives the lines: choosing the consultation line presses its button.
    for (int slot = 1; slot < 6; ++slot) call_lines_->GetImageForLineButton(buttons_[slot - 1]);
  }

  std::string log_of(const char* name) const { return peers::read_text_file(dir_.path() / name); }

  phone_test::FakeButton buttons_[5] = {phone_test::FakeButton(1), phone_test::FakeButton(2), phone_test::FakeButton(3),
                                        phone_test::FakeButton(4), phone_test::FakeButton(5)};
  peers::TempDir dir_{"tvx-attended-"};
};

TEST_F(AttendedTransferEnd, BothCallsEndOnlyOnceTheTransfereeReportsSuccess) {
  peers::write_text_file(dir_.path() / "carol.xml", carol_scenario());
  peers::Sipp carol({"-sf", (dir_.path() / "carol.xml").string(), "-m", "1", "-nostdin", "-timeout", "60s"},
                    dir_.path() / "carol.log", true);
  ASSERT_TRUE(phone_test::bind_at_kamailio(*kamailio_, "carol", carol.port()));
  peers::write_text_file(dir_.path() / "transferee.xml", transferee_scenario());
  peers::Sipp transferee({"-sf", (dir_.path() / "transferee.xml").string(), "127.0.0.1:" + std::to_string(sip_port_),
                          "-m", "1", "-nostdin", "-timeout", "60s"},
                         dir_.path() / "transferee.log", true);
  NLine* answered = answer_by_selecting();
  ASSERT_NE(answered, nullptr) << log_of("transferee.log");
  NLine& transferred = *answered;
  // The transfer button, the consultation call on the line it chose, and the second press.
  NLine* consulting = consult(transferred, QStringLiteral("carol"));
  ASSERT_NE(consulting, nullptr) << log_of("carol.log");
  EXPECT_TRUE(actions_->TransferCall(*consulting));

  EXPECT_TRUE(run_until([&] { return !transferee.running(); }, 30s)) << log_of("transferee.log");
  EXPECT_EQ(transferee.exit_status(), 0) << log_of("transferee.log");
  EXPECT_TRUE(run_until([&] { return !carol.running(); }, 30s)) << log_of("carol.log");
  EXPECT_EQ(carol.exit_status(), 0) << log_of("carol.log");
  EXPECT_TRUE(run_until([&] { return transferred.State() == LnStateOff && consulting->State() == LnStateOff; }))
      << transferred.State() << " " << consulting->State();
  EXPECT_TRUE(run_until([] { return engine::count_calls() == 0; }));
}

}  // namespace
}  // namespace phone
