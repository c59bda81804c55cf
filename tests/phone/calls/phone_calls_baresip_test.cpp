// Calls the SIP manager places through a real kamailio to a real baresip registered there, which answers at once; the
// manager runs as in the program (stack, event thread, media on a private PulseAudio server).
//
// Scenarios:
// - one call per codec both sides have (PCMU, PCMA, G.722, GSM): the account's codec leads our offer, baresip's
//   answer takes it, the line shows it and the media runs;
// - our hold and resume: re-INVITEs sendonly and sendrecv reach baresip and the line goes Held and back; baresip's
//   hold and resume turn the line held by the peer and back; a resume pressed while the hold's 200 still waits
//   for our ACK is refused (no overlapping re-INVITE, RFC 3261 14.1), the line stays held, the hold's 200 gets its
//   own ACK and a later press resumes;
// - digits reach baresip as RFC 2833 events (`dtmf` 2) and as SIP INFO (any other `dtmf`).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/calls/calls.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sound_control.h"
#include "live_calls_fixture.h"
#include "peers/sip_text.h"
#include "sipua/sipua.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

// The payload types of an SDP body's audio line, as written there.
std::string audio_payloads(const std::string& message) {
  const size_t line = message.find("m=audio ");
  if (line == std::string::npos) return {};
  const size_t start = message.find(" RTP/AVP ", line);
  const size_t end = message.find_first_of("\r\n", line);
  return start < end ? message.substr(start + 9, end - start - 9) : std::string();
}

std::string cseq_number(const std::string& message) {
  const std::string cseq = peers::header_value(message, "CSeq").value_or("");
  return cseq.substr(0, cseq.find(' '));
}

// The CSeq numbers of the 200s to INVITEs that reached our stack, as its message hook saw them come in.
struct InviteAnswersIn {
  static void keep(osip_message_t* message, int received) {
    const osip_cseq_t* cseq = message->cseq;
    if (received == 0 || !MSG_IS_RESPONSE(message) || message->status_code != 200 || cseq == nullptr ||
        cseq->method == nullptr || cseq->number == nullptr || std::string(cseq->method) != "INVITE")
      return;
    std::lock_guard lock(mutex);
    numbers.emplace_back(cseq->number);
  }
  static bool came(const std::string& number) {
    std::lock_guard lock(mutex);
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
  }
  static inline std::mutex mutex;
  static inline std::vector<std::string> numbers;
};

class CallsBaresip : public phone_test::LiveCallsFixture {
 protected:
  // Places a call to baresip with the codec first and waits until it is connected and its media runs.
  void connect(int codec) {
    dial(1, QStringLiteral("tester"), account_at(registrar(), codec));
    ASSERT_TRUE(run_until([&] { return line(1).State() == LnStateConnected; })) << line(1).State();
    ASSERT_TRUE(event_at(*baresip_, "CALL_ESTABLISHED").has_value());
    ASSERT_TRUE(run_until([] { return engine::os_sound_count_participants() == 1; }));
  }

  // The SDP of the next INVITE baresip received, once our ACK of its answer came too: a press before that ACK
  // would be refused, as its re-INVITE would overlap the transaction.
  std::string next_offer_at_baresip() {
    const auto invite = request_at(*baresip_, "INVITE");
    EXPECT_TRUE(request_at(*baresip_, "ACK").has_value());
    return invite ? peers::message_body(*invite) : std::string();
  }
};

TEST_F(CallsBaresip, EachSharedCodecLeadsOurOfferAndIsTheOneTheCallRunsWith) {
  const struct {
    int codec;
    int payload;  // first in our offer, and the call's
    const char* shown;
  } cases[] = {
      {engine::CODEC_PCMU, 0, "PCMU"},
      {engine::CODEC_PCMA, 8, "PCMA"},
      {engine::CODEC_G722, 9, "G722"},
      {engine::CODEC_GSM, 3, "GSM"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.shown);
    connect(row.codec);
    if (HasFatalFailure()) return;
    const auto offer = request_at(*baresip_, "INVITE");
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(audio_payloads(*offer).rfind(std::to_string(row.payload) + " ", 0), 0u) << *offer;
    const call* record = engine::call_locate_call_by_cid(line(1).callId());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->audio_payload, row.payload);
    EXPECT_EQ(line(1).text(QStringLiteral("codec")), QString::fromLatin1(row.shown));
    EXPECT_TRUE(actions_->HangUpLine(line(1)));
    EXPECT_TRUE(event_at(*baresip_, "CALL_CLOSED").has_value());
    call_lines_->SetState(LnStateOff, nullptr, line(1));
    EXPECT_TRUE(run_until([] { return engine::os_sound_count_participants() == 0; }));
  }
}

TEST_F(CallsBaresip, EitherSideHoldsAndResumesTheCall) {
  connect(engine::CODEC_PCMU);
  if (HasFatalFailure()) return;
  next_offer_at_baresip();  // the call's own

  actions_->LineButtonPressedForLine(line(1));
  EXPECT_EQ(line(1).State(), LnStateHolded);
  std::string offer = next_offer_at_baresip();
  EXPECT_NE(offer.find("a=sendonly"), std::string::npos) << offer;
  EXPECT_NE(offer.find("c=IN IP4 0.0.0.0"), std::string::npos) << offer;
  actions_->LineButtonPressedForLine(line(1));
  EXPECT_EQ(line(1).State(), LnStateConnected);
  offer = next_offer_at_baresip();
  EXPECT_NE(offer.find("a=sendrecv"), std::string::npos) << offer;
  EXPECT_TRUE(run_until([] { return engine::os_sound_count_participants() == 1; }));

  ASSERT_TRUE(baresip_->hold());
  EXPECT_TRUE(run_until([&] { return line(1).State() == LnStateHolded2; })) << line(1).State();
  // The peer's hold is the peer's to end: our button leaves it held.
  actions_->LineButtonPressedForLine(line(1));
  EXPECT_EQ(line(1).State(), LnStateHolded2);
  ASSERT_TRUE(baresip_->resume());
  EXPECT_TRUE(run_until([&] { return line(1).State() == LnStateConnected; })) << line(1).State();
  EXPECT_TRUE(run_until([] { return engine::os_sound_count_participants() == 1; }));
  hang_up_all();
}

TEST_F(CallsBaresip, AResumePressedBeforeTheHoldIsAcknowledgedIsRefusedAndALaterOneResumes) {
  connect(engine::CODEC_PCMU);
  if (HasFatalFailure()) return;
  next_offer_at_baresip();  // the call's own

  actions_->LineButtonPressedForLine(line(1));
  // baresip answers without our main thread, which is kept from running so that the ACK of the hold is not sent yet.
  sipua::sipua_set_cbsip_message(InviteAnswersIn::keep);
  const auto hold = baresip_->wait_for_request("INVITE", kCallTimeout);
  ASSERT_TRUE(hold.has_value());
  // baresip's 200 comes back through kamailio to our stack; the main thread, kept from running, does not ACK it.
  const auto answered = std::chrono::steady_clock::now() + kCallTimeout;
  while (!InviteAnswersIn::came(cseq_number(*hold)) && std::chrono::steady_clock::now() < answered)
    std::this_thread::sleep_for(10ms);
  sipua::sipua_set_cbsip_message(nullptr);
  ASSERT_TRUE(InviteAnswersIn::came(cseq_number(*hold))) << "no 200 to the hold came back";
  actions_->LineButtonPressedForLine(line(1));
  EXPECT_EQ(line(1).State(), LnStateHolded);

  const auto ack = request_at(*baresip_, "ACK");
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(cseq_number(*ack), cseq_number(*hold)) << *ack;
  const auto overlapping = baresip_->wait_for_request("INVITE", 500ms);
  EXPECT_FALSE(overlapping.has_value()) << *overlapping;

  actions_->LineButtonPressedForLine(line(1));
  EXPECT_EQ(line(1).State(), LnStateConnected);
  const std::string offer = next_offer_at_baresip();
  EXPECT_NE(offer.find("a=sendrecv"), std::string::npos) << offer;
  EXPECT_TRUE(run_until([] { return engine::os_sound_count_participants() == 1; }));
  EXPECT_FALSE(baresip_->wait_for_event("CALL_CLOSED", 0ms).has_value());
  hang_up_all();
}

TEST_F(CallsBaresip, DigitsReachBaresipAsEventsAndAsInfoRequests) {
  connect(engine::CODEC_PCMU);
  if (HasFatalFailure()) return;
  const struct {
    const char* name;
    int dtmf;
    char16_t digit;
  } cases[] = {
      {"RFC 2833", 2, u'5'},
      {"SIP INFO", 1, u'#'},
      {"RFC 2833 again", 2, u'9'},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    defaults_->set(QStringLiteral("dtmf"), row.dtmf);
    actions_->SendDTMF(row.digit, line(1));
    const auto event = event_at(*baresip_, "CALL_DTMF_START");
    ASSERT_TRUE(event.has_value());
    const std::string digit(1, static_cast<char>(row.digit));
    EXPECT_NE(event->find("\"param\":\"" + digit + "\""), std::string::npos) << *event;
  }
  hang_up_all();
}

}  // namespace
}  // namespace phone
