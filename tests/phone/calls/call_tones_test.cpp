// The tones of calls as streams on a private PulseAudio server with two null sinks, the manager started as in the
// program (its stack, event thread and sound device), SIPp as caller and callee.
//
// Scenarios: an incoming call rings on the `outputN2` device only; our call's 180 plays the ring-back on the `outputN`
// device, a 183 with SDP (early media) plays none, and the busy answer to a ringing call shows its reason in red and
// plays the failure tone there; the ringing device hears none of them; a call hung up before its 180 stays silent;
// the call's sound device stays stopped while a call rings and runs once it is answered.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>

#include "call_events_fixture.h"
#include "engine/calls/calls.h"
#include "engine/calls/main_looper.h"
#include "engine/calls/phone.h"
#include "engine/media/sound/sound_device.h"
#include "peers/pulse_server.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

constexpr char kRingSink[] = "ring";
constexpr char kSpeakerSink[] = "speaker";
// Louder than the null sinks' dither-free silence by far, quieter than any of the tones.
constexpr int kHeard = 300;
// A tone's component over a whole call, diluted by the silence around it, stays above this; silence is near 0.
constexpr double kHeardLevel = 40;
// The ring-back's lower pitch and the failure tone's middle one.
constexpr double kRingBackHz = 440;
constexpr double kFailureHz = 1370.6;

std::string scenario(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"tones\">\n" + body + "</scenario>\n";
}

// A caller's INVITE with an offer, and its wait through our provisional answers for the final one of that status; its
// ACK goes to the Request-URI given.
std::string caller_until_final(const char* status, const char* ack_uri) {
  return "  <send retrans=\"500\"><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
         "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
         "From: <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\nTo: <sip:alice@[remote_ip]:[remote_port]>\n"
         "Call-ID: [call_id]\nCSeq: 1 INVITE\nContact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
         "Content-Type: application/sdp\nContent-Length: [len]\n\n"
         "v=0\no=sipp 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 40000 RTP/AVP 0\n]]></send>\n"
         "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"180\" optional=\"true\"/>\n"
         "  <recv response=\"" +
         std::string(status) + "\" rrs=\"true\"/>\n  <send><![CDATA[\nACK " + ack_uri +
         " SIP/2.0\n"
         "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
         "From: <sip:sipp@[local_ip]:[local_port]>;tag=[call_number]\n"
         "To: <sip:alice@[remote_ip]:[remote_port]>[peer_tag_param]\nCall-ID: [call_id]\nCSeq: 1 ACK\n"
         "Content-Length: 0\n\n]]></send>\n";
}

// A caller that waits for our final answer and acknowledges it.
std::string caller_scenario() { return scenario(caller_until_final("486", "sip:alice@[remote_ip]:[remote_port]")); }

// A caller that takes our 200, acknowledges it and waits for our BYE.
std::string answered_caller_scenario() {
  return scenario(
      caller_until_final("200", "[next_url]") +
      "  <recv request=\"BYE\"/>\n  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
      "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n");
}

// A callee that answers our INVITE with the provisional answer, then 2 s later with 486.
std::string callee_scenario(bool early_media) {
  const std::string provisional =
      early_media ? "SIP/2.0 183 Session Progress\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp[call_number]\n"
                    "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\n"
                    "Content-Type: application/sdp\nContent-Length: [len]\n\nv=0\no=bob 1 1 IN IP4 127.0.0.1\ns=-\n"
                    "c=IN IP4 127.0.0.1\nt=0 0\nm=audio 40000 RTP/AVP 0\n"
                  : "SIP/2.0 180 Ringing\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp[call_number]\n"
                    "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\nContent-Length: 0\n";
  return scenario(
      "  <recv request=\"INVITE\"/>\n  <send><![CDATA[\n" + provisional +
      "]]></send>\n  <pause milliseconds=\"2000\"/>\n"
      "  <send><![CDATA[\nSIP/2.0 486 Busy Here\n[last_Via:]\n[last_From:]\n[last_To:];tag=sipp[call_number]"
      "\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n  <recv request=\"ACK\"/>\n");
}

// A callee that rings only after a second, then takes the CANCEL that waited for its 180 and ends with 487.
std::string late_ringing_callee_scenario() {
  const std::string answer_headers = "[last_Via:]\n[last_From:]\n[last_To:];tag=sipp[call_number]\n[last_Call-ID:]\n";
  return scenario(
      "  <recv request=\"INVITE\">\n    <action>\n      <ereg regexp=\"[0-9]+\" search_in=\"hdr\" header=\"CSeq:\" "
      "check_it=\"true\" assign_to=\"cseq\"/>\n    </action>\n  </recv>\n  <pause milliseconds=\"1000\"/>\n"
      "  <send><![CDATA[\nSIP/2.0 180 Ringing\n" +
      answer_headers +
      "[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n"
      "  <recv request=\"CANCEL\"/>\n  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
      "[last_To:];tag=sipp[call_number]\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n"
      "  <send><![CDATA[\nSIP/2.0 487 Request Terminated\n" +
      answer_headers + "CSeq: [$cseq] INVITE\nContent-Length: 0\n\n]]></send>\n  <recv request=\"ACK\"/>\n");
}

// The amplitude of the samples' component at that pitch (Goertzel), at 8000 Hz.
double level_at(const std::vector<int16_t>& samples, double hz) {
  if (samples.empty()) return 0;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / 8000);
  double previous = 0;
  double before = 0;
  for (int16_t sample : samples) {
    const double now = sample + coefficient * previous - before;
    before = previous;
    previous = now;
  }
  const double power = previous * previous + before * before - coefficient * previous * before;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// The strongest component within 5 Hz of the pitch: the null sinks' clocks drift a little from the recorders'.
double level_near(const std::vector<int16_t>& samples, double hz) {
  double level = 0;
  for (double near = hz - 5; near <= hz + 5; near += 0.5) level = std::max(level, level_at(samples, near));
  return level;
}

int loudest(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (int16_t sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  return peak;
}

class CallTonesTest : public phone_test::CallEventsFixture {
 protected:
  static void SetUpTestSuite() {
    sound_ = peers::PulseServer::start({{kSpeakerSink, "Speaker"}, {kRingSink, "Ringer"}}).release();
  }
  static void TearDownTestSuite() {
    delete sound_;
    sound_ = nullptr;
  }

  CallTonesTest() : CallEventsFixture(Stack::kManager, QStringLiteral(TVX_BUNDLE_DIR)) {
    // 0: the stack binds a free port, read back once it runs.
    defaults_->set(QStringLiteral("sipPort"), 0);
    defaults_->set(QStringLiteral("outputN"), QStringLiteral("Speaker"));
    defaults_->set(QStringLiteral("outputN2"), QStringLiteral("Ringer"));
    engine::set_listen_address("127.0.0.1");
    manager_->Start();
    sip_port_ = stack_port();
  }

  struct Marks {
    size_t ring;
    size_t speaker;
  };
  struct Sounds {
    std::vector<int16_t> ring;
    std::vector<int16_t> speaker;
  };
  static Marks marks_now() {
    return {sound_->monitor_samples(kRingSink).size(), sound_->monitor_samples(kSpeakerSink).size()};
  }
  // What each sink played since the marks. On a busy machine the recorders lag behind the sinks by seconds, so the
  // recordings are read once each has grown by a second more.
  Sounds sounds_since(const Marks& marks) {
    const Marks now = marks_now();
    const auto until = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < until) {
      const Marks grown = marks_now();
      if (grown.ring >= now.ring + 8000 && grown.speaker >= now.speaker + 8000) break;
      dispatch_for(50ms);
    }
    const auto after = [](const std::vector<int16_t>& all, size_t from) {
      return from < all.size() ? std::vector<int16_t>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                               : std::vector<int16_t>();
    };
    return {after(sound_->monitor_samples(kRingSink), marks.ring),
            after(sound_->monitor_samples(kSpeakerSink), marks.speaker)};
  }

  std::unique_ptr<peers::Sipp> sipp(const std::string& text, const std::vector<std::string>& arguments) {
    peers::write_text_file(dir_.path() / "scenario.xml", text);
    std::vector<std::string> command = {
        "-sf", (dir_.path() / "scenario.xml").string(), "-m", "1", "-nostdin", "-timeout", "15s"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<peers::Sipp>(command, dir_.path() / "sipp.log");
  }

  // Starts a SIPp callee with the scenario and has the line call bob there, as the call button does.
  void dial_callee(const std::string& text, NLine& placed, std::unique_ptr<peers::Sipp>& callee) {
    callee = sipp(text, {});
    const ServerPtr account = NServer::ServerWithObject(
        {{"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(callee->port())}, {"codec", 1}});
    ASSERT_TRUE(call_lines_->SetState(LnStateReady, account, placed));
    ASSERT_TRUE(call_lines_->SetState(LnStateDialing, account, placed));
    placed.setValue(QStringLiteral("bob"), QStringLiteral("dial"));
    actions_->DialAtLine(placed);
  }

  // Starts a SIPp caller with the scenario and waits until a line rings for its call.
  void ring_from_caller(const std::string& text, std::unique_ptr<peers::Sipp>& caller, NLine*& ringing) {
    ASSERT_GT(sip_port_, 0);
    caller = sipp(text, {"127.0.0.1:" + std::to_string(sip_port_)});
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (ringing_line() == nullptr && std::chrono::steady_clock::now() < until) dispatch_for(20ms);
    ringing = ringing_line();
    ASSERT_NE(ringing, nullptr) << peers::read_text_file(dir_.path() / "sipp.log");
  }

  static peers::PulseServer* sound_;
  int sip_port_ = 0;  // the stack's
  peers::TempDir dir_{"tvx-tones-"};
};

peers::PulseServer* CallTonesTest::sound_ = nullptr;

TEST_F(CallTonesTest, AnIncomingCallRingsOnTheRingingDeviceOnly) {
  ASSERT_NE(sound_, nullptr);
  std::unique_ptr<peers::Sipp> caller;
  NLine* ringing = nullptr;
  ring_from_caller(caller_scenario(), caller, ringing);
  if (HasFatalFailure()) return;
  const Marks marks = marks_now();
  dispatch_for(1500ms);
  const Sounds sounds = sounds_since(marks);
  EXPECT_GT(loudest(sounds.ring), kHeard);
  EXPECT_LT(loudest(sounds.speaker), kHeard);
  EXPECT_TRUE(actions_->HangUpLine(*ringing));
  dispatch_for(500ms);
}

// The ring plays on a stream of its own: the call's sound device starts only once the call is answered, so a call
// that is cancelled while it rings never starts it.
TEST_F(CallTonesTest, TheCallDeviceStaysStoppedWhileACallRingsAndRunsOnceItIsAnswered) {
  ASSERT_NE(sound_, nullptr);
  std::unique_ptr<peers::Sipp> caller;
  NLine* ringing = nullptr;
  ring_from_caller(answered_caller_scenario(), caller, ringing);
  if (HasFatalFailure()) return;
  engine::NPhone* phone = manager_->Phone();
  ASSERT_NE(phone, nullptr);
  EXPECT_TRUE(phone->FilePlaying());
  EXPECT_TRUE(phone->SoundDevice() == nullptr || !phone->SoundDevice()->IsRunning());
  actions_->AnswerCall(*ringing);
  EXPECT_EQ(ringing->State(), LnStateConnected);
  ASSERT_NE(phone->SoundDevice(), nullptr);
  EXPECT_TRUE(phone->SoundDevice()->IsRunning());
  actions_->HangUpLine(*ringing);
}

TEST_F(CallTonesTest, ProgressTonesPlayOnTheCallDevice) {
  ASSERT_NE(sound_, nullptr);
  const struct {
    const char* name;
    bool early_media;
    bool ring_back;
  } cases[] = {
      {"180: ring-back", false, true},
      {"183 with SDP: early media, no ring-back", true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<peers::Sipp> callee;
    NLine& placed = line(1);
    const Marks marks = marks_now();
    dial_callee(callee_scenario(row.early_media), placed, callee);
    if (HasFatalFailure()) return;
    dispatch_for(400ms);
    EXPECT_EQ(manager_->Phone()->FilePlaying(), row.ring_back);
    bool busy_shown = false;
    const auto ended = std::chrono::steady_clock::now() + 10s;
    while ((callee->running() || placed.State() != LnStateOff) && std::chrono::steady_clock::now() < ended) {
      dispatch_for(50ms);
      busy_shown = busy_shown ||
                   (placed.text(QStringLiteral("status")) == QLatin1String("Busy Here") &&
                    placed.valueForKey(QStringLiteral("statusColor")).toInt() == static_cast<int>(LineColour::Red));
    }
    EXPECT_TRUE(busy_shown);
    const Sounds sounds = sounds_since(marks);
    // The ringing device hears neither tone; the call device the ring-back only without early media (whose own
    // audio is rendered there too), and the failure tone in both.
    EXPECT_LT(level_near(sounds.ring, kRingBackHz), kHeardLevel);
    EXPECT_LT(level_near(sounds.ring, kFailureHz), kHeardLevel);
    if (row.ring_back)
      EXPECT_GT(level_near(sounds.speaker, kRingBackHz), kHeardLevel);
    else
      EXPECT_LT(level_near(sounds.speaker, kRingBackHz), kHeardLevel);
    EXPECT_GT(level_near(sounds.speaker, kFailureHz), kHeardLevel);
    EXPECT_FALSE(callee->running()) << peers::read_text_file(dir_.path() / "sipp.log");
    EXPECT_EQ(placed.State(), LnStateOff);
  }
}

// The CANCEL of a call hung up before any answer goes out with the callee's late 180, and nothing rings back.
TEST_F(CallTonesTest, ACallHungUpBeforeItsRingingStaysSilent) {
  ASSERT_NE(sound_, nullptr);
  std::unique_ptr<peers::Sipp> callee;
  NLine& placed = line(1);
  const Marks marks = marks_now();
  dial_callee(late_ringing_callee_scenario(), placed, callee);
  if (HasFatalFailure()) return;
  dispatch_for(100ms);
  EXPECT_TRUE(actions_->HangUpLine(placed));
  ASSERT_TRUE(call_lines_->SetState(LnStateOff, nullptr, placed));
  const auto ended = std::chrono::steady_clock::now() + 10s;
  while (callee->running() && std::chrono::steady_clock::now() < ended) dispatch_for(50ms);
  EXPECT_FALSE(callee->running()) << peers::read_text_file(dir_.path() / "sipp.log");
  dispatch_for(500ms);
  EXPECT_FALSE(manager_->Phone()->FilePlaying());
  EXPECT_LT(level_near(sounds_since(marks).speaker, kRingBackHz), kHeardLevel);
  EXPECT_EQ(placed.State(), LnStateOff);
}

// The stack passes on no 180 of a call hung up before it (its CANCEL goes instead), so a record made for the case
// hands the manager such a 180 on a line that went off with its call id.
TEST_F(CallTonesTest, OnlyALineStillCallingRingsBack) {
  const phone_test::Message invite = phone_test::request_in_dialog("INVITE");
  const phone_test::Message ringing = phone_test::answer_in_dialog(180, "Ringing");
  const struct {
    const char* name;
    bool hung_up;
    bool ring_back;
  } cases[] = {
      {"calling: ring-back", false, true},
      {"hung up before the 180: silence", true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    engine::__call_init();
    call_on_line(1, 0, LnStateCalling);
    if (row.hung_up) ASSERT_TRUE(call_lines_->SetState(LnStateOff, nullptr, line(1)));
    manager_->SIPHandler(event_of(sipua::SIPUA_CALL_RINGING, 1, invite.get(), ringing.get()));
    EXPECT_EQ(manager_->Phone()->FilePlaying(), row.ring_back);
    manager_->Phone()->StopPlayingFile();
    call_lines_->SetState(LnStateOff, nullptr, line(1));
  }
}

}  // namespace
}  // namespace phone
