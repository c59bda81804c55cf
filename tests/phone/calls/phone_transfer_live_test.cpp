// Transfers between the SIP manager, running as in the program, and real peers through a real kamailio: baresip
// "tester" (registered there, answers at once), a second baresip that answers as "carol" there, and a SIPp
// transferee. The main window's part (accepting a transfer request, the transfer button) is played by a stand-in
// that does what the window does with `advAutoRefer` on.
//
// Scenarios (RFC 3515, RFC 3891):
// - baresip calls us and transfers us to carol: we call carol with its Referred-By, and baresip gets the final
//   NOTIFY with the 200 sipfrag; held or not, the call answered by selecting its ringing line (whose button the
//   window gave it) stays the selected line, so a REFER in it names it and is taken;
// - baresip transfers us to a busy SIPp target: its final NOTIFY carries the 486;
// - our call to baresip with a forward target: once answered, baresip gets our REFER to carol and calls her;
// - attended: while we talk to a SIPp caller, we consult carol (the free line chosen for it is selected as by its
//   button, which holds SIPp) and transfer; SIPp's REFER names carol's dialog in its Replaces, and both our calls end
//   after SIPp's NOTIFY.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "engine/calls/calls.h"
#include "line_fakes.h"
#include "live_calls_fixture.h"
#include "peers/baresip_control.h"
#include "peers/sip_text.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

constexpr auto kCommandTimeout = 5s;

// A control connection of our own to the baresip: ctrl_tcp serves one client, so the harness's is dropped, and
// every command and event of that baresip goes through this one from now on.
std::unique_ptr<peers::BaresipControl> take_control(const peers::Baresip& baresip) {
  const std::string config = peers::read_text_file(std::filesystem::path(baresip.log_path()).parent_path() / "config");
  std::smatch port;
  if (!std::regex_search(config, port, std::regex("ctrl_tcp_listen 127\\.0\\.0\\.1:(\\d+)"))) return nullptr;
  return std::make_unique<peers::BaresipControl>(static_cast<uint16_t>(std::stoi(port[1])));
}

bool command(peers::BaresipControl& control, std::string_view name, std::string_view params = {}) {
  const auto response = control.command(name, params, kCommandTimeout);
  return response && response->ok;
}

// A caller that, once answered, takes the hold that a consultation call puts it on, waits for a REFER whose Refer-To
// carries Replaces (SIPp fails without), accepts it, reports the new call's success in a final NOTIFY and takes the
// BYE.
std::string transferee_scenario() {
  const std::string dialog =
      "From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\n"
      "To: <sip:alice@[remote_ip]:[remote_port]>[peer_tag_param]\nCall-ID: [call_id]\n";
  const std::string via = "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n";
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"transferee\">\n"
         "  <send retrans=\"500\"><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n" +
         via +
         "From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\nTo: <sip:alice@[remote_ip]:[remote_port]>\n"
         "Call-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
         "Content-Type: application/sdp\nContent-Length: [len]\n\n"
         "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio [media_port] RTP/AVP "
         "0\n]]></send>\n"
         "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"180\" optional=\"true\"/>\n"
         "  <recv response=\"200\" rrs=\"true\" timeout=\"20000\"/>\n"
         "  <send><![CDATA[\nACK [next_url] SIP/2.0\n" +
         via + dialog +
         "CSeq: 1 ACK\nContent-Length: 0\n\n]]></send>\n"
         "  <recv request=\"INVITE\" timeout=\"30000\"/>\n"
         "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
         "Contact: <sip:sipp@[local_ip]:[local_port]>\nContent-Type: application/sdp\nContent-Length: [len]\n\n"
         "v=0\no=sipp 1 2 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio [media_port] RTP/AVP 0\n"
         "a=recvonly\n]]></send>\n"
         "  <recv request=\"ACK\"/>\n"
         "  <recv request=\"REFER\" timeout=\"30000\">\n    <action>\n"
         "      <ereg regexp=\"Replaces=\" search_in=\"hdr\" header=\"Refer-To:\" check_it=\"true\" "
         "assign_to=\"replaces\"/>\n      <log message=\"Refer-To with [$replaces]\"/>\n    </action>\n  </recv>\n"
         "  <send><![CDATA[\nSIP/2.0 202 Accepted\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
         "[last_CSeq:]\nContact: <sip:sipp@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n"
         "  <send retrans=\"500\"><![CDATA[\nNOTIFY [next_url] SIP/2.0\n" +
         via + dialog +
         "CSeq: 2 NOTIFY\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\nEvent: refer\n"
         "Subscription-State: terminated;reason=noresource\nContent-Type: message/sipfrag\nContent-Length: [len]\n\n"
         "SIP/2.0 200 OK\n]]></send>\n  <recv response=\"200\" optional=\"true\"/>\n  <recv request=\"BYE\"/>\n"
         "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
         "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n</scenario>\n";
}

// A transfer target that is busy: 486 to its INVITE.
std::string busy_target_scenario() {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"busy\">\n  <recv request=\"INVITE\"/>\n"
         "  <send><![CDATA[\nSIP/2.0 486 Busy Here\n[last_Via:]\n[last_From:]\n[last_To:];tag=busy[call_number]\n"
         "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n  <recv request=\"ACK\"/>\n</scenario>\n";
}

// The main window's part with `advAutoRefer` on: a transfer request places the target on the referring line, the
// transfer button's second press refers the transferred call to the dialling line's number.
class AcceptingWindow : public phone_test::RecordedCallWindow {
 public:
  void CallDialDirect(const QString& refer_to, const ServerPtr& server, const QString& referred_by,
                      int call_id) override {
    RecordedCallWindow::CallDialDirect(refer_to, server, referred_by, call_id);
    NLine* line = lines->GetReferLine(referred_by);
    if (line == nullptr) return;
    lines->SetState(LnStateHolded, nullptr, *line);
    line->setValue(QString(refer_to).remove(QRegularExpression(QStringLiteral("^sip:"))), QStringLiteral("dial"));
    line->setValue(referred_by, QStringLiteral("referredBy"));
    line->setValue(call_id, QStringLiteral("referredCallId"));
    lines->SetState(LnStateConnected, nullptr, *line);
    NSIPCommands::ReInitBlindConnectionLine(line);
  }
  void CallTransfer() override {
    RecordedCallWindow::CallTransfer();
    NLine* line = lines->CurrentLine();
    NLine* transferred = lines->GetTransferLine();
    if (line == nullptr || transferred == nullptr || line->State() != LnStateDialing) return;
    transferred->setValue(false, QStringLiteral("transferLine"));
    line->setValue(true, QStringLiteral("transferTargetLine"));
    actions->BlindConnection(*line, *transferred);
  }
  NLines* lines = nullptr;
  NSIPCallActions* actions = nullptr;
};

class TransferLive : public phone_test::LiveCallsFixture {
 protected:
  // Logged in, so that baresip can call alice at kamailio and a selected free line can dial.
  TransferLive() { logged_in_ = true; }
  void SetUp() override {
    LiveCallsFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The buttons the window gives the lines: a line without one is not kept selected when its call is answered.
    for (int slot = 1; slot < 6; ++slot) call_lines_->GetImageForLineButton(buttons_[slot - 1]);
    window_.lines = call_lines_;
    window_.actions = actions_;
    // The call events reach this window too.
    call_window_.window = &window_;
    tester_ = take_control(*baresip_);
    ASSERT_NE(tester_, nullptr);
    carol_ = peers::Baresip::start({.sip_trace = true});
    ASSERT_NE(carol_, nullptr);
    carol_control_ = take_control(*carol_);
    ASSERT_NE(carol_control_, nullptr);
    ASSERT_TRUE(command(*carol_control_, "uanew", "<" + carol_uri() + ">;regint=600;answermode=auto"));
    ASSERT_TRUE(run_until([&] { return kamailio_->rpc("ul.dump").find("carol") != std::string::npos; }));
  }

  // baresip calls us and we answer by selecting the ringing line, which stays the selected one.
  void answer_tester(NLine*& answered);
  // baresip calls us; we answer, hold the call first when asked, and baresip transfers it to carol.
  void transferred_to_carol(bool held);

  std::string carol_uri() const { return "sip:carol@" + registrar().toStdString(); }

  // The next NOTIFY baresip "tester" received whose sipfrag is the status line.
  bool tester_notified(const std::string& status_line) {
    while (const auto notify = request_at(*baresip_, "NOTIFY")) {
      if (peers::message_body(*notify).rfind(status_line, 0) == 0) return true;
    }
    return false;
  }

  AcceptingWindow window_;
  phone_test::FakeButton buttons_[5] = {phone_test::FakeButton(1), phone_test::FakeButton(2), phone_test::FakeButton(3),
                                        phone_test::FakeButton(4), phone_test::FakeButton(5)};
  std::unique_ptr<peers::BaresipControl> tester_;
  std::unique_ptr<peers::Baresip> carol_;
  std::unique_ptr<peers::BaresipControl> carol_control_;
  peers::TempDir dir_{"tvx-transfer-"};
};

TEST_F(TransferLive, BaresipTransfersItsCallToUsToCarolAndLearnsThatCarolAnswered) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "talking");
    transferred_to_carol(held);
    if (HasFatalFailure()) return;
  }
}

void TransferLive::answer_tester(NLine*& answered) {
  ASSERT_TRUE(command(*tester_, "dial", "sip:alice@" + registrar().toStdString()));
  ASSERT_TRUE(run_until([&] { return ringing_line() != nullptr; }));
  answered = ringing_line();
  call_lines_->SelectLine(*answered);
  ASSERT_EQ(answered->State(), LnStateConnected);
  EXPECT_EQ(call_lines_->SelectedLines(), QList<int>{answered->Id()});
  ASSERT_TRUE(event_at(*tester_, "CALL_ESTABLISHED").has_value());
}

void TransferLive::transferred_to_carol(bool held) {
  NLine* taken = nullptr;
  answer_tester(taken);
  if (HasFatalFailure()) return;
  NLine& answered = *taken;
  const int first_call = answered.callId();
  if (held) {
    // The user's second press on the call holds it.
    call_lines_->SelectLine(answered);
    ASSERT_EQ(answered.State(), LnStateHolded);
    ASSERT_TRUE(request_at(*baresip_, "ACK").has_value());
  }
  window_.requests.clear();

  ASSERT_TRUE(command(*tester_, "transfer", carol_uri()));
  ASSERT_TRUE(run_until([&] { return window_.requests.size() == 1; })) << answered.State();
  EXPECT_EQ(window_.requests.first().refer_to.toStdString(), carol_uri());
  EXPECT_EQ(window_.requests.first().call_id, first_call);
  // The line took the call to carol, which carries the transferor.
  ASSERT_TRUE(event_at(*carol_control_, "CALL_ESTABLISHED").has_value());
  const auto invite = request_at(*carol_, "INVITE");
  ASSERT_TRUE(invite.has_value());
  EXPECT_NE(peers::header_value(*invite, "Referred-By").value_or("").find("sip:tester@"), std::string::npos) << *invite;
  EXPECT_TRUE(run_until([&] { return answered.State() == LnStateConnected && answered.callId() != first_call; }));
  EXPECT_TRUE(tester_notified("SIP/2.0 200 OK"));
  hang_up_all();
}

TEST_F(TransferLive, BaresipLearnsThatTheTargetItTransferredUsToIsBusy) {
  peers::write_text_file(dir_.path() / "busy.xml", busy_target_scenario());
  peers::Sipp busy({"-sf", (dir_.path() / "busy.xml").string(), "-m", "1", "-nostdin", "-timeout", "30s"},
                   dir_.path() / "busy.log");
  NLine* answered = nullptr;
  answer_tester(answered);
  if (HasFatalFailure()) return;
  window_.requests.clear();
  ASSERT_TRUE(command(*tester_, "transfer", "sip:busy@127.0.0.1:" + std::to_string(busy.port())));
  ASSERT_TRUE(run_until([&] { return window_.requests.size() == 1; })) << answered->State();
  EXPECT_TRUE(run_until([&] { return !busy.running(); })) << peers::read_text_file(dir_.path() / "busy.log");
  // The failed call's status line is the sipfrag of the final NOTIFY.
  EXPECT_TRUE(tester_notified("SIP/2.0 486 Busy Here"));
  hang_up_all();
}

TEST_F(TransferLive, AnAnsweredCallWithAForwardTargetIsReferredThere) {
  NLine& forwarded = line(1);
  forwarded.setPCallForward(QStringLiteral("carol"));
  dial(1, QStringLiteral("tester"), account_at(registrar(), 0));
  ASSERT_TRUE(run_until([&] { return window_.transfers == 1; })) << forwarded.State();
  const auto refer = request_at(*baresip_, "REFER");
  ASSERT_TRUE(refer.has_value());
  EXPECT_EQ(peers::header_value(*refer, "Refer-To").value_or(""), "<" + carol_uri() + ">") << *refer;
  // baresip follows it: carol's call comes from tester.
  ASSERT_TRUE(event_at(*carol_control_, "CALL_ESTABLISHED").has_value());
  const auto invite = request_at(*carol_, "INVITE");
  ASSERT_TRUE(invite.has_value());
  EXPECT_NE(peers::header_value(*invite, "From").value_or("").find("sip:tester@"), std::string::npos) << *invite;
  ASSERT_FALSE(history_->Rows(NCalls::Dialled).isEmpty());
  EXPECT_EQ(history_->Rows(NCalls::Dialled).first()->iHardNumber, QStringLiteral("carol"));
  hang_up_all();
}

TEST_F(TransferLive, AnAttendedTransferHandsTheSippCallerCarolsDialogInItsReplaces) {
  peers::write_text_file(dir_.path() / "transferee.xml", transferee_scenario());
  peers::Sipp sipp(
      {"-sf", (dir_.path() / "transferee.xml").string(), "127.0.0.1:" + std::to_string(sip_port_), "-m", "1",
       "-nostdin", "-timeout", "40s", "-trace_msg", "-message_file", (dir_.path() / "messages.log").string()},
      dir_.path() / "sipp.log", true);
  NLine* answered = answer_by_selecting();
  ASSERT_NE(answered, nullptr) << peers::read_text_file(dir_.path() / "sipp.log");
  NLine& transferred = *answered;

  // The transfer button on the call, then the consultation call to carol on the dialling line it chose.
  NLine* consulting = consult(transferred, QStringLiteral("carol"));
  ASSERT_NE(consulting, nullptr);
  // Choosing the free line pressed its button, which held the call to transfer.
  EXPECT_EQ(transferred.State(), LnStateHolded);
  const auto invite = request_at(*carol_, "INVITE");
  ASSERT_TRUE(invite.has_value());

  // The second press holds carol; the hold's answer sends the REFER, and SIPp's NOTIFY ends both calls.
  EXPECT_TRUE(actions_->TransferCall(*consulting));
  const auto hold = request_at(*carol_, "INVITE");
  ASSERT_TRUE(hold.has_value());
  EXPECT_TRUE(run_until([&] { return !sipp.running(); }, 20s)) << peers::read_text_file(dir_.path() / "sipp.log");
  EXPECT_TRUE(run_until([&] { return transferred.State() == LnStateOff && consulting->State() == LnStateOff; }));
  EXPECT_TRUE(event_at(*carol_control_, "CALL_CLOSED").has_value());

  const std::string messages = peers::read_text_file(dir_.path() / "messages.log");
  std::smatch refer_to;
  ASSERT_TRUE(std::regex_search(messages, refer_to, std::regex("\nRefer-To: ([^\r\n]*)", std::regex::icase)))
      << messages;
  const auto tag_of = [](const std::string& header) { return header.substr(header.find(";tag=") + 5); };
  std::string call_id = peers::header_value(*hold, "Call-ID").value_or("");
  call_id = std::regex_replace(call_id, std::regex("@"), "%40");
  const std::string expected = "?Replaces=" + call_id + "%3Bto-tag%3D" +
                               tag_of(peers::header_value(*hold, "To").value_or("")) + "%3Bfrom-tag%3D" +
                               tag_of(peers::header_value(*hold, "From").value_or("")) + ">";
  EXPECT_NE(refer_to[1].str().find(expected), std::string::npos) << refer_to[1] << "\n" << expected;
  // The target is carol's contact, the hold's Request-URI without its parameters.
  const std::string contact = hold->substr(11, hold->find_first_of("; ", 11) - 11);
  EXPECT_EQ(refer_to[1].str().rfind("<sip:" + contact + "?Replaces=", 0), 0u) << refer_to[1] << "\n" << contact;
  EXPECT_TRUE(run_until([] { return engine::count_calls() == 0; }));
}

}  // namespace
}  // namespace phone
