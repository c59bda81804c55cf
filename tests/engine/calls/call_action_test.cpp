// The call table's own event dispatcher, call_action, driven by the stack's events from SIPp and a scripted peer.
// Scenarios (RFC 3261 11.2, 13.3.1):
// - With a fixed account codec the empty codec orders still match: an offer of PCMU rings (180), and once answered
//   its ACK starts the media; an OPTIONS inside the call is answered 200; the caller's BYE frees the record.
// - With the account following its codec order, the empty order matches nothing: 415 and -415, no record kept.
// - An OPTIONS outside dialogs is answered 200 while a record is free and 486 while all five are in use; a MESSAGE
//   is no call event: -1 and no answer from the dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/calls/phone_globals.h"
#include "peers/udp_peer.h"
#include "support/call_commands.h"
#include "support/handler_fixture.h"
#include "support/sdp_offers.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

class CallActionTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    dispatch.through_call_action();
  }

  // The result of the newest event of the type, once `occurrences` of them were handled.
  int result_of(int type, int occurrences = 1) {
    EXPECT_TRUE(dispatch.run_until_type(type, 5s, occurrences)) << sipua::sipua_event_name(type);
    const handled_event* event = dispatch.last(type);
    return event != nullptr ? event->result : kNotHandled;
  }
};

TEST_F(CallActionTest, FixedCodecCallRingsStartsAnswersItsOptionsAndEnds) {
  sdp_test::CodecSettings codec(engine::CODEC_PCMU, 0);
  SippPeer sipp("options_in_call.xml", stack_port(), {}, 1, 300);
  const int cid = result_of(sipua::SIPUA_CALL_INVITE);
  ASSERT_GT(cid, 0) << sipp.log();
  call* record = record_of(cid);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->slot_state, engine::SLOT_RINGING_IN);
  EXPECT_EQ(record->audio_payload, 0);
  EXPECT_EQ(answers_sent(180), 1) << sipp.log();

  EXPECT_EQ(answer_call(record), 0);
  EXPECT_EQ(result_of(sipua::SIPUA_CALL_ACK), 0);
  EXPECT_EQ(record->slot_state, engine::SLOT_ACTIVE);
  EXPECT_EQ(media->starts(), 1);

  EXPECT_EQ(result_of(sipua::SIPUA_CALL_MESSAGE_NEW), 0);
  EXPECT_TRUE(dispatch.run_until([&] { return !sent->last_answer(200, "OPTIONS").empty(); }, 2s));
  EXPECT_EQ(result_of(sipua::SIPUA_CALL_CLOSED), 0);
  EXPECT_EQ(record_of(cid), nullptr);
  EXPECT_TRUE(sipp.finished(5s)) << sipp.log();
}

TEST_F(CallActionTest, EmptyOrderMatchesNothingWhileTheAccountFollowsItsOrder) {
  sdp_test::CodecSettings codec(0, 0);
  SippPeer sipp("uac_call.xml", stack_port(), {{"payloads", "0 8 101"}}, 1, 300);
  EXPECT_EQ(result_of(sipua::SIPUA_CALL_INVITE), -415) << sipp.log();
  EXPECT_EQ(answers_sent(415), 1);
  EXPECT_EQ(answers_sent(180, 0), 0);
  EXPECT_EQ(engine::count_calls(), 0);
}

struct outside_case {
  const char* method;
  int records_in_use;
  int result;  // of call_action
  int status;  // of the answer the peer gets, 0 for none
};

TEST_F(CallActionTest, RequestsOutsideDialogs) {
  const outside_case cases[] = {
      {"OPTIONS", 0, 0, 200}, {"OPTIONS", 4, 0, 200}, {"OPTIONS", 5, 0, 486}, {"MESSAGE", 0, -1, 0}};
  peers::UdpPeer peer;
  int sent_requests = 0;
  for (const outside_case& test : cases) {
    SCOPED_TRACE(std::string(test.method) + " with records in use: " + std::to_string(test.records_in_use));
    engine::__call_init();
    for (int index = 0; index < test.records_in_use; ++index) engine::calls[index].in_use = sipua::SIPUA_CALL_ACK;
    const std::string number = std::to_string(++sent_requests);
    const std::string uri = "sip:tvx@127.0.0.1:" + std::to_string(stack_port());
    ASSERT_TRUE(peer.send_to(
        static_cast<uint16_t>(stack_port()),
        peers::sip_message(
            {std::string(test.method) + " " + uri + " SIP/2.0",
             "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port()) + ";branch=z9hG4bKout" + number,
             "Max-Forwards: 70", "From: <sip:peer@127.0.0.1>;tag=p" + number, "To: <" + uri + ">",
             "Call-ID: outside-" + number, "CSeq: 1 " + std::string(test.method), "Content-Type: text/plain"},
            "hello")));
    EXPECT_EQ(result_of(sipua::SIPUA_MESSAGE_NEW, sent_requests), test.result);
    auto answer = peer.receive_matching(test.status != 0 ? 2s : 500ms, [&](const peers::Datagram& datagram) {
      return peers::status_code(datagram.bytes) >= 200 &&
             peers::header_value(datagram.bytes, "Call-ID") == "outside-" + number;
    });
    EXPECT_EQ(answer ? peers::status_code(answer->bytes) : 0, test.status);
  }
  engine::__call_init();
}

}  // namespace
}  // namespace calls_test
