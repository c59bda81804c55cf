// The SIP manager's call actions on lines: the call button by line state (hold, resume, hang up, a call the peer
// holds), the start of an attended transfer on a busy table and twice, the dialled call's history row with call
// forwarding, the codec shown, a hang-up that reports whether the call was ended, an accepted call whose caller never
// acknowledges (its media starts about a second later only with advAutoACK on), and mute changes that notify once.
// The calls are placed on a running stack towards a UDP peer that never answers (the stack cancels at the first 1xx,
// RFC 3261 section 9.1), are call records made for the case, or come from a SIPp caller.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/calls/main_looper.h"
#include "engine/calls/phone.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sound_control.h"
#include "engine/media/pipes/media_pipes.h"
#include "line_fakes.h"
#include "nsip_fixture.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "peers/udp_peer.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/nsip_call_actions.h"
#include "phone/nsip_commands.h"
#include "phone/phone_core.h"
#include "running_stack.h"
#include "secret_service.h"
#include "support/notice_texts.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

// A caller that sends one INVITE with the body (none when empty) and acknowledges a 200, or never does (it then
// waits 5 s); a 4xx ends it.
std::string caller_scenario(const std::string& sdp, bool acknowledges = true) {
  const std::string content_type = sdp.empty() ? "" : "Content-Type: application/sdp\n";
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"caller\">\n"
         "  <send retrans=\"500\"><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
         "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
         "From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\nTo: <sip:alice@[remote_ip]:[remote_port]>\n"
         "Call-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
         content_type + "Content-Length: [len]\n\n" + sdp +
         "]]></send>\n  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"101\" optional=\"true\"/>\n"
         "  <recv response=\"180\"/>\n"
         "  <recv response=\"200\" optional=\"true\" next=\"ok\"/>\n  <recv response=\"415\" next=\"end\"/>\n"
         "  <label id=\"ok\"/>\n" +
         (acknowledges ? "  <send><![CDATA[\nACK sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
                         "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
                         "From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\n"
                         "To: <sip:alice@[remote_ip]:[remote_port]>[peer_tag_param]\nCall-ID: [call_id]\nCSeq: 1 ACK\n"
                         "Content-Length: 0\n\n]]></send>\n"
                       : "  <pause milliseconds=\"5000\"/>\n") +
         "  <label id=\"end\"/>\n</scenario>\n";
}

std::string offer_of(const std::string& payloads, int audio_port = 40000) {
  return "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio " + std::to_string(audio_port) +
         " RTP/AVP " + payloads + "\n";
}

// The newest message sent that starts with the text, or empty.
std::string last_sent_starting(const std::string& start) {
  const std::vector<std::string> sent = phone_test::RunningStack::sent();
  for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
    if (it->rfind(start, 0) == 0) return *it;
  }
  return {};
}

int count_sent_starting(const std::string& start) {
  int count = 0;
  for (const std::string& message : phone_test::RunningStack::sent()) count += message.rfind(start, 0) == 0;
  return count;
}

// The stack's event of a new incoming call within a bound, or null; the caller frees it.
sipua::sipua_event* incoming_call() {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
    if (event == nullptr) continue;
    if (event->type == sipua::SIPUA_CALL_INVITE) return event;
    sipua::sipua_event_free(event);
  }
  return nullptr;
}

// SIPp's command line for the scenario, written into the folder, calling the stack once.
std::vector<std::string> caller_command(const peers::TempDir& dir, const std::string& scenario, uint16_t stack_port) {
  peers::write_text_file(dir.path() / "caller.xml", scenario);
  return {"-sf",
          (dir.path() / "caller.xml").string(),
          "127.0.0.1:" + std::to_string(stack_port),
          "-m",
          "1",
          "-nostdin",
          "-timeout",
          "20s"};
}

// A SIPp caller of the scenario towards the stack, with its folder and log.
struct SippCaller {
  SippCaller(uint16_t stack_port, const std::string& scenario)
      : dir("tvx-sipp-"), sipp(caller_command(dir, scenario, stack_port), dir.path() / "sipp.log") {}
  std::string log() const { return peers::read_text_file(dir.path() / "sipp.log"); }

  peers::TempDir dir;
  peers::Sipp sipp;
};

// The engine's record of the caller's INVITE, taken with the codec order: its cid, or 0 when none came.
int take_incoming_call(const char* engine_order) {
  sipua::sipua_event* invite = incoming_call();
  if (invite == nullptr) return 0;
  currentCodec = engine::CODEC_FOLLOW_ORDER;
  const int cid = engine::call_new(invite, engine_order, "34 \r\n");
  sipua::sipua_event_free(invite);
  return cid;
}

class FakeActionsWindow : public CallActionsWindow {
 public:
  void StartRemoteVideoAnimation() override { ++animations; }
  void ChangeConnectionTypeAction2(int code, NLine&) override { codes.append(code); }
  void EndEditing() override { ++edits_ended; }
  int animations = 0;
  QList<int> codes;
  int edits_ended = 0;
};

class FakeNames : public NumberNames {
 public:
  QString NameForNumber(const QString& number, QString& abid) override {
    if (number != QLatin1String("200")) return {};
    abid = QStringLiteral("ab-7");
    return QStringLiteral("Carol");
  }
  QString NameOfDayLiteUserForNumber(const QString&) override { return {}; }
  void SetDayLite(bool) override {}
};

class CallActionsTest : public phone_test::NsipFixture {
 protected:
  CallActionsTest() {
    platform_test::ensure_application();
    engine::__call_init();
    defaults_ = std::make_unique<platform::UserDefaults>(settings_path());
    core_ = std::make_unique<PhoneCore>(
        PhoneCore::Services{*defaults_, *main_thread_, nullptr,
                            QString::fromStdString((folder_.path() / "app").string()), trace_, app_help_},
        PhoneCore::Window{
            .notices = &notices_, .lines = &lines_window_, .history = &history_window_, .actions = &window_});
    core_->Connect(PhoneCore::AddressBook{.names = &names_});
    history_ = &core_->calls();
    actions_ = &core_->actions();
    lines_ = &core_->lines();
  }
  ~CallActionsTest() override { engine::__call_init(); }

  ServerPtr account() const {
    return NServer::ServerWithObject({{"user", "alice"},
                                      {"address", QStringLiteral("127.0.0.1:%1").arg(peer_.port())},
                                      {"alias", "Work"},
                                      {"codec", 1}});
  }
  NLine& line(int slot) { return *lines_->line(slot); }

  // A call record in the slot state, with its line in the line state (reached through the table's path).
  call& call_on_line(int slot, int line_state, int slot_state, int hold_state) {
    call& record = engine::calls[slot - 1];
    record.in_use = 1;
    record.cid = 100 + slot;
    record.did = 900 + slot;  // no such dialog: the re-INVITEs are not built
    record.slot_state = slot_state;
    record.hold_state = hold_state;
    line(slot).setValue(record.cid, QStringLiteral("callId"));
    EXPECT_TRUE(lines_->SetState(LnStateRinging, account(), line(slot)));
    if (line_state != LnStateRinging) EXPECT_TRUE(lines_->SetState(LnStateConnected, nullptr, line(slot)));
    if (line_state == LnStateHolded) EXPECT_TRUE(lines_->SetState(LnStateHolded, nullptr, line(slot)));
    return record;
  }

  phone_test::RunningStack stack_;
  peers::UdpPeer peer_;  // a callee that never answers
  FakeActionsWindow window_;
  FakeNames names_;
  phone_test::FakeLinesWindow lines_window_;
  phone_test::FakeHistoryWindow history_window_;
  std::unique_ptr<PhoneCore> core_;
  NCalls* history_ = nullptr;
  NSIPCallActions* actions_ = nullptr;
  NLines* lines_ = nullptr;
};

TEST_F(CallActionsTest, AnAnsweredCallIsConnectedAndARefusedOneGoesOff) {
  const struct {
    const char* name;
    std::string sdp;
    const char* engine_order;  // the order the engine took the call with (following it, no codec chosen)
    int account_codec;         // the codec of the account that answers
    bool lock_busy;            // the stack's lock held for 2 s during the first press
    const char* answer;        // the final answer sent
    const char* body_start;    // of the 200's body
    int state_after;
  } cases[] = {
      {"an offer gets our answer", offer_of("0 8 101"), "0 8 101\r\n", 1, false, "SIP/2.0 200 ",
       "v=0\r\no=", LnStateConnected},
      {"no offer gets ours", "", "0 8 101\r\n", 1, false, "SIP/2.0 200 ", "v=0\r\no=Tavrinolex ", LnStateConnected},
      {"none of the account's codecs gets 415", offer_of("0 18"), "0 101\r\n", 2, false, "SIP/2.0 415 ", nullptr,
       LnStateOff},
      {"a busy lock keeps it ringing", offer_of("0 101"), "0 101\r\n", 1, true, "SIP/2.0 200 ",
       "v=0\r\no=", LnStateConnected},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    SippCaller caller(stack_.port(), caller_scenario(row.sdp));
    const int cid = take_incoming_call(row.engine_order);
    ASSERT_GT(cid, 0) << caller.log();
    NLine& ringing = line(1);
    ringing.setValue(cid, QStringLiteral("callId"));
    // The line's own change: the lines' ringing handling would answer it at once.
    const ServerPtr server = account();
    server->setValue(row.account_codec, QStringLiteral("codec"));
    ASSERT_TRUE(ringing.SetState(LnStateRinging, server));
    const int answers_before = count_sent_starting(row.answer);
    if (row.lock_busy) {
      std::atomic<bool> held = false;
      std::thread holder([&held] {
        if (sipua::sipua_lock() != 0) return;
        held = true;
        std::this_thread::sleep_for(2s);
        sipua::sipua_unlock();
      });
      const auto until = std::chrono::steady_clock::now() + 2s;
      while (!held && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
      EXPECT_TRUE(held.load());
      actions_->AnswerCall(ringing);
      holder.join();
      EXPECT_EQ(ringing.State(), LnStateRinging);
      EXPECT_EQ(count_sent_starting(row.answer), answers_before);
    }
    actions_->AnswerCall(ringing);
    EXPECT_EQ(ringing.State(), row.state_after);
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (count_sent_starting(row.answer) == answers_before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    const std::string answer = last_sent_starting(row.answer);
    ASSERT_GT(count_sent_starting(row.answer), answers_before);
    if (row.body_start != nullptr) {
      const auto body = answer.find("\r\n\r\n");
      ASSERT_NE(body, std::string::npos);
      EXPECT_EQ(answer.compare(body + 4, std::strlen(row.body_start), row.body_start), 0) << answer;
    }
    if (ringing.State() != LnStateOff) ASSERT_TRUE(lines_->SetState(LnStateOff, nullptr, ringing));
    caller.sipp.stop();
  }
}

// RFC 3261 section 13.3.1.4: the 200 is retransmitted while no ACK comes. With advAutoACK the call's media starts
// anyway a second after the call was accepted; without it, only an ACK would start it.
TEST_F(CallActionsTest, AnAcceptedCallWhoseCallerNeverAcknowledgesGetsRtpASecondLaterWithAutoAck) {
  const struct {
    bool auto_ack;
    bool rtp;
  } cases[] = {{true, true}, {false, false}};
  ASSERT_TRUE(media::make_sound_pipes());
  // A second of silence from the microphone, as the capture callback would write it once the media runs.
  const std::vector<int16_t> silence(8000, 0);
  for (const auto& row : cases) {
    SCOPED_TRACE(row.auto_ack ? "advAutoACK on" : "advAutoACK off");
    engine::__call_init();
    defaults_->set("advAutoACK", row.auto_ack);
    peers::UdpPeer far_rtp;
    SippCaller caller(stack_.port(), caller_scenario(offer_of("0 101", far_rtp.port()), false));
    const int cid = take_incoming_call("0 8 101\r\n");
    ASSERT_GT(cid, 0) << caller.log();
    NLine& ringing = line(1);
    ringing.setValue(cid, QStringLiteral("callId"));
    ASSERT_TRUE(ringing.SetState(LnStateRinging, account()));
    actions_->AnswerCall(ringing);
    ASSERT_EQ(ringing.State(), LnStateConnected);
    const auto accepted = std::chrono::steady_clock::now();
    actions_->AcceptCall(ringing);
    const call* record = engine::call_locate_call_by_cid(cid);
    ASSERT_NE(record, nullptr);
    run_until([&] { return record->media_running == 1; }, 3s);
    ASSERT_EQ(::write(soundFromMic[media::kPipeWrite], silence.data(), silence.size() * sizeof(int16_t)),
              static_cast<ssize_t>(silence.size() * sizeof(int16_t)));
    const std::optional<peers::Datagram> first = far_rtp.receive(2s);
    EXPECT_EQ(first.has_value(), row.rtp) << caller.log();
    // A coarse Qt timer may fire up to 5 % early.
    if (first) EXPECT_GE(first->received_at - accepted, 950ms);
    if (gConference != nullptr) gConference->RemoveAllParticipants();
    ASSERT_TRUE(lines_->SetState(LnStateOff, nullptr, ringing));
    caller.sipp.stop();
  }
  if (gConference != nullptr) gConference->StopMixerThread();
  media::close_sound_pipes();
}

TEST_F(CallActionsTest, TheCallButtonActsByTheLinesState) {
  const struct {
    const char* name;
    int line_state;
    int slot_state;
    int hold_state;
    int state_after;
    int resumes;  // connection-type codes sent to the main window
  } cases[] = {
      {"connected is held", LnStateConnected, engine::SLOT_ACTIVE, engine::kHoldNone, LnStateHolded, 0},
      {"held by us is resumed", LnStateHolded, engine::SLOT_ON_HOLD, engine::kHoldSent, LnStateConnected, 1},
      {"held by the peer stays", LnStateHolded, engine::SLOT_ON_HOLD, engine::kHoldByPeer, LnStateHolded, 0},
  };
  int slot = 1;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    call_on_line(slot, row.line_state, row.slot_state, row.hold_state);
    const int codes_before = static_cast<int>(window_.codes.size());
    actions_->LineButtonPressedForLine(line(slot));
    EXPECT_EQ(line(slot).State(), row.state_after);
    EXPECT_EQ(window_.codes.size() - codes_before, row.resumes);
    ++slot;
  }
  EXPECT_EQ(window_.codes.value(0), 204);  // connection type 0
}

TEST_F(CallActionsTest, PressingACallingLineCancelsTheCallAndTurnsItOff) {
  NLine& calling = line(1);
  ASSERT_TRUE(lines_->SetState(LnStateReady, account(), calling));
  ASSERT_TRUE(lines_->SetState(LnStateDialing, account(), calling));
  calling.setValue(QStringLiteral("bob"), QStringLiteral("dial"));
  actions_->DialAtLine(calling);
  ASSERT_EQ(calling.State(), LnStateCalling);
  const int cid = calling.callId();
  ASSERT_GT(cid, 0);
  ASSERT_NE(engine::call_locate_call_by_cid(cid), nullptr);
  actions_->LineButtonPressedForLine(calling);
  EXPECT_EQ(calling.State(), LnStateOff);
  EXPECT_EQ(engine::call_locate_call_by_cid(cid), nullptr);
}

TEST_F(CallActionsTest, AHangUpReportsWhetherTheCallWasEnded) {
  NLine& no_call = line(1);
  EXPECT_TRUE(actions_->HangUpLine(no_call));
  call& record = call_on_line(2, LnStateConnected, engine::SLOT_ACTIVE, engine::kHoldNone);
  record.ext_mode = 1;
  engine::calls[4].ext_mode = 2;
  // The stack knows no such call: nothing was ended, and the line keeps its state.
  EXPECT_FALSE(actions_->HangUpLine(line(2)));
  EXPECT_NE(engine::call_locate_call_by_cid(record.cid), nullptr);
  EXPECT_EQ(engine::calls[4].ext_mode, 0);
  EXPECT_EQ(record.ext_mode, 0);
}

TEST_F(CallActionsTest, ADialledCallIsFiledWithItsForwardTarget) {
  const struct {
    const char* name;
    QString dial;
    QString forward;
    QString forward_user;
    QString hard_number;
    QString name1;
  } cases[] = {
      {"the number", QStringLiteral("bob"), {}, {}, QStringLiteral("bob"), {}},
      {"the forward target", QStringLiteral("bob"), QStringLiteral("300"), {}, QStringLiteral("300"), {}},
      {"the forward user",
       QStringLiteral("bob"),
       QStringLiteral("300"),
       QStringLiteral("301"),
       QStringLiteral("301"),
       {}},
      {"a contact's name", QStringLiteral("200"), {}, {}, QStringLiteral("200"), QStringLiteral("Carol")},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    NLine& dialling = line(1);
    ASSERT_TRUE(lines_->SetState(LnStateReady, account(), dialling));
    ASSERT_TRUE(lines_->SetState(LnStateDialing, account(), dialling));
    dialling.setValue(row.dial, QStringLiteral("dial"));
    dialling.setPCallForward(row.forward);
    dialling.setPCallForwardUser(row.forward_user);
    actions_->DialAtLine(dialling);
    ASSERT_EQ(dialling.State(), LnStateCalling);
    const RowPtr filed = history_->Rows(NCalls::Dialled).value(0);
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed, dialling.LastTempCall());
    EXPECT_EQ(filed->iHardNumber, row.hard_number);
    EXPECT_EQ(filed->iName, row.name1);
    EXPECT_EQ(filed->iAccountName, QStringLiteral("Work"));
    if (!row.name1.isEmpty()) {
      EXPECT_EQ(dialling.text(QStringLiteral("name1")), row.name1);
      EXPECT_EQ(filed->iABid, QStringLiteral("ab-7"));
    }
    actions_->LineButtonPressedForLine(dialling);
    ASSERT_EQ(dialling.State(), LnStateOff);
  }
}

TEST_F(CallActionsTest, AFailedDialLeavesTheLineOff) {
  NLine& dialling = line(1);
  ASSERT_TRUE(lines_->SetState(LnStateReady, account(), dialling));
  ASSERT_TRUE(lines_->SetState(LnStateDialing, account(), dialling));
  dialling.setValue(QString(), QStringLiteral("dial"));
  actions_->DialAtLine(dialling);
  EXPECT_EQ(dialling.State(), LnStateOff);
  EXPECT_TRUE(history_->Rows(NCalls::Dialled).isEmpty());
}

TEST_F(CallActionsTest, ATransferReservesOneRecordAndOnlyWhenOneIsFree) {
  call& transferred = call_on_line(1, LnStateConnected, engine::SLOT_ACTIVE, engine::kHoldNone);
  for (int i = 1; i < engine::kCallCount; ++i) {
    engine::calls[i].slot_state = engine::SLOT_ACTIVE;
    engine::calls[i].in_use = 1;
  }
  EXPECT_FALSE(actions_->TransferCall(line(1)));
  EXPECT_EQ(transferred.ext_mode, 0);

  engine::calls[4].slot_state = engine::SLOT_FREE;
  engine::calls[4].in_use = 0;
  // A logged-in account lets the lines select a free line for dialling.
  const ServerPtr logged = account();
  logged->setValue(0, QStringLiteral("regId"));
  logged->setValue(1, QStringLiteral("status"));
  core_->manager().AddServer(logged);
  ASSERT_TRUE(actions_->TransferCall(line(1)));
  EXPECT_EQ(transferred.ext_mode, 1);
  EXPECT_EQ(engine::calls[4].ext_mode, 2);
  NLine* dial_line = lines_->GetDialLine();
  ASSERT_NE(dial_line, nullptr);
  EXPECT_EQ(dial_line->msg(), platform::TextFor(NoticeTexts(), "TransfHelp"));
  EXPECT_EQ(dial_line->TimeToClear(), NSIPCallActions::kTransferHelpSeconds);

  // The second press hands over to the transfer machine, which has nothing to do before the consultation call is
  // up, and reserves nothing more.
  EXPECT_FALSE(actions_->TransferCall(line(1)));
  EXPECT_EQ(engine::call_find_call(8, 2), &engine::calls[4]);
  EXPECT_EQ(engine::calls[3].ext_mode, 0);
  // Once it is up, the machine takes the press: it holds the call, whose answer sends the REFER.
  transferred.ext_mode = 3;
  EXPECT_TRUE(actions_->TransferCall(line(1)));
}

// After an accepted REFER the line's number is called anew (not inside the old dialog, whose transaction would take
// the target's answer for its own), and the line takes the new call.
TEST_F(CallActionsTest, TheReferTargetIsCalledInANewCallTheLineTakes) {
  call& old_call = call_on_line(1, LnStateConnected, engine::SLOT_ACTIVE, engine::kHoldNone);
  line(1).setValue(QStringLiteral("carol"), QStringLiteral("dial"));
  line(1).setValue(QStringLiteral("<sip:bob@192.0.2.8>"), QStringLiteral("referredBy"));
  const int invites = count_sent_starting("INVITE ");
  const int cid = NSIPCommands::ReInitBlindConnectionLine(&line(1));
  ASSERT_GT(cid, 0);
  EXPECT_NE(cid, old_call.cid);
  EXPECT_EQ(line(1).callId(), cid);
  const call* placed = engine::call_locate_call_by_cid(cid);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->slot_state, engine::SLOT_CALLING_OUT);
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (count_sent_starting("INVITE ") == invites && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  const std::string invite = last_sent_starting("INVITE ");
  EXPECT_EQ(invite.rfind("INVITE sip:carol@127.0.0.1:" + std::to_string(peer_.port()) + " SIP/2.0\r\n", 0), 0u)
      << invite;
  EXPECT_NE(invite.find("Referred-By: <sip:bob@192.0.2.8>\r\n"), std::string::npos) << invite;
  EXPECT_EQ(NSIPCommands::ReInitBlindConnectionLine(&line(2)), -1);
}

TEST_F(CallActionsTest, TheCodecShownIsTheNegotiatedOne) {
  call& record = call_on_line(1, LnStateConnected, engine::SLOT_ACTIVE, engine::kHoldNone);
  const struct {
    int payload;
    const char* text;
  } cases[] = {{0, "PCMU"}, {8, "PCMA"}, {3, "GSM"}, {97, "G726"}, {9, "G722"}, {18, ""}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    record.audio_payload = row.payload;
    std::snprintf(record.audio_rtpmap, sizeof record.audio_rtpmap, "%s", row.payload == 97 ? "G726-32/8000" : "");
    actions_->SetCodecForLine(line(1));
    EXPECT_EQ(line(1).text(QStringLiteral("codec")), QString::fromLatin1(row.text));
  }
  line(2).setValue(QStringLiteral("x"), QStringLiteral("codec"));
  actions_->SetCodecForLine(line(2));
  EXPECT_EQ(line(2).text(QStringLiteral("codec")), QStringLiteral("x"));
}

// The mute state lives on the phone's sound device, so the manager is started (without a sound server) here.
class MuteTest : public phone_test::NsipFixture {
 protected:
  MuteTest() {
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    engine::set_listen_address("127.0.0.1");
  }
};

TEST_F(MuteTest, AChangeNotifiesTheObserversOnceAndTheSameStateNotAtAll) {
  NSIP& manager = make_manager();
  manager.Start();
  ASSERT_NE(manager.Phone()->SoundDevice(), nullptr);
  NSIPCallActions actions(manager, nullptr, *defaults_, {});
  QSignalSpy notified(&manager, &NSIP::MuteChangeNotification);
  const struct {
    bool mute;
    bool changed;
    qsizetype notices;
  } cases[] = {{true, true, 1}, {true, false, 1}, {false, true, 2}, {false, false, 2}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.mute ? "mute" : "unmute");
    EXPECT_EQ(actions.Mute(row.mute), row.changed);
    EXPECT_EQ(manager.Phone()->SoundDevice()->Mute(), row.mute);
    ASSERT_EQ(notified.size(), row.notices);
    EXPECT_EQ(notified.last().value(0).toBool(), row.mute);
  }
}

}  // namespace
}  // namespace phone
