// Our outgoing calls to SIPp through the request layer's stand-ins and the call handlers, with the media engine behind
// a recording stand-in.
// Scenarios (RFC 3261 13.2.2, 17.1.1; RFC 3264 5, 6; RFC 3960 early media):
// - A 183 with SDP starts early media with the ringback tone (state 1); the 200 stops it, is acknowledged and the
//   media starts again with "MusicOnHold.raw"; our BYE ends the call and frees the record.
// - An INVITE without offer: the 100 (no dialog yet) is refused by the reservation; the 200's offer is answered in our
// ACK (PCMA chosen) and the media starts.
// - Final answers before any provisional one: 401 keeps the reservation (the stack retries with credentials), 404,
//   302, 503 and 603 free it.
// - An incoming INVITE while our call is unanswered takes another record; the reservation keeps its Call-ID and
//   ports and takes the answer.
// - Two calls answered in reverse order: each answer lands in its own call's record, which keeps its ports and
//   Call-ID.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/calls/calls.h"
#include "support/call_commands.h"
#include "support/handler_fixture.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

class OutgoingCallTest : public HandlerFixture {
 protected:
  placed_call place(const SippPeer& sipp, bool with_offer = true, int audio_setting = 0) {
    placed_call placed = place_call(sipp.uri(), with_offer, audio_setting);
    EXPECT_GT(placed.cid, 0);
    EXPECT_GE(placed.slot, 0);
    return placed;
  }

  static call& record_at(const placed_call& placed) { return engine::calls[placed.slot < 0 ? 0 : placed.slot]; }

  bool answered(int occurrences = 1) { return dispatch.run_until_type(sipua::SIPUA_CALL_ANSWERED, 8s, occurrences); }
};

TEST_F(OutgoingCallTest, EarlyMediaStopsAtTheAnswerAndRestartsWithMusicOnHold) {
  SippPeer sipp("uas_early_media.xml", 0, {}, 1, 800);
  placed_call placed = place(sipp);
  call& record = record_at(placed);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_RINGING, 5s)) << sipp.log();
  EXPECT_EQ(record.slot_state, engine::SLOT_ACTIVE);
  EXPECT_EQ(record.media_running, 1);
  EXPECT_EQ(record.audio_payload, 8);
  ASSERT_EQ(media->starts(), 1);
  EXPECT_EQ(media->calls[0].local_file, "ringback.wav");
  EXPECT_EQ(media->calls[0].clear_mute, 1);

  ASSERT_TRUE(answered()) << sipp.log();
  EXPECT_FALSE(sent->last_request("ACK").empty());
  ASSERT_EQ(media->calls.size(), 3u);
  EXPECT_FALSE(media->calls[1].start);
  EXPECT_TRUE(media->calls[2].start);
  EXPECT_EQ(media->calls[2].local_file, "MusicOnHold.raw");
  EXPECT_EQ(media->calls[2].clear_mute, 1);
  EXPECT_EQ(media->calls[2].audio_port, record.local_audio_port);
  EXPECT_EQ(record.media_running, 1);
  EXPECT_EQ(record.slot_state, engine::SLOT_ACTIVE);
  EXPECT_STREQ(record.call_id_number, placed.call_id.c_str());

  EXPECT_EQ(terminate_call(placed.cid), 0);
  EXPECT_EQ(record.slot_state, engine::SLOT_FREE);
  EXPECT_EQ(media->closes(), 2);
  dispatch.run_until([&] { return sipp.finished(0ms); }, 5s);
  EXPECT_TRUE(sipp.finished(1s)) << sipp.log();
}

TEST_F(OutgoingCallTest, OfferInTheAnswerIsAnsweredInOurAck) {
  SippPeer sipp("uas_ring_then_answer.xml", 0, {}, 1, 300);
  placed_call placed = place(sipp, false);
  ASSERT_TRUE(answered()) << sipp.log();
  ASSERT_EQ(dispatch.count(sipua::SIPUA_CALL_PROCEEDING), 1);
  // A 100 opens no dialog, so it has no dialog id to set the record up with.
  EXPECT_EQ(dispatch.last(sipua::SIPUA_CALL_PROCEEDING)->result, -1);
  std::string ack = sent->last_request("ACK");
  EXPECT_NE(body_of(ack).find("m=audio"), std::string::npos) << ack;
  EXPECT_NE(body_of(ack).find("RTP/AVP 8"), std::string::npos) << ack;
  call& record = record_at(placed);
  EXPECT_EQ(record.audio_payload, 8);
  EXPECT_EQ(record.media_running, 1);
  EXPECT_EQ(media->starts(), 1);
  EXPECT_EQ(record.h264_payload, 125);
  EXPECT_EQ(record.h263_1998_payload, -1);
  EXPECT_EQ(terminate_call(placed.cid), 0);
}

TEST_F(OutgoingCallTest, FinalFailureFreesTheReservationUnlessChallenged) {
  struct Case {
    const char* status;
    const char* header;
    int event;
    bool kept;
  };
  const Case cases[] = {
      {"404 Not Found", "X-Case: plain", sipua::SIPUA_CALL_REQUESTFAILURE, false},
      {"302 Moved Temporarily", "X-Case: nowhere to go", sipua::SIPUA_CALL_REDIRECTED, false},
      {"503 Service Unavailable", "X-Case: plain", sipua::SIPUA_CALL_SERVERFAILURE, false},
      {"603 Decline", "X-Case: plain", sipua::SIPUA_CALL_GLOBALFAILURE, false},
      {"401 Unauthorized", "WWW-Authenticate: Digest realm=\"sipp\", nonce=\"1234\"", sipua::SIPUA_CALL_REQUESTFAILURE,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SippPeer sipp("uas_refuse.xml", 0, {{"@status@", c.status}, {"header", c.header}});
    placed_call placed = place(sipp);
    int before = dispatch.count(c.event);
    ASSERT_TRUE(dispatch.run_until_type(c.event, 5s, before + 1)) << sipp.log();
    EXPECT_EQ(dispatch.last(c.event)->result, 0);
    call& record = record_at(placed);
    EXPECT_EQ(record.slot_state, c.kept ? engine::SLOT_CALLING_OUT : engine::SLOT_FREE);
    EXPECT_EQ(record.cid, placed.cid);
    if (!c.kept) EXPECT_EQ(engine::call_locate_call_by_cid(placed.cid), nullptr);
  }
}

TEST_F(OutgoingCallTest, IncomingInviteLeavesTheUnansweredReservationAlone) {
  SippPeer callee("uas_slow_answer.xml", 0, {}, 1, 2500);
  placed_call placed = place(callee);
  call& reserved = record_at(placed);
  int audio_port = reserved.media_audio_port;

  SippPeer caller("uac_call.xml", stack_port(), {{"payloads", "0 8 101"}});
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_INVITE, 5s)) << caller.log();
  call* incoming = record_of(dispatch.last(sipua::SIPUA_CALL_INVITE)->result);
  ASSERT_NE(incoming, nullptr);
  EXPECT_NE(incoming, &reserved);
  EXPECT_EQ(reserved.slot_state, engine::SLOT_CALLING_OUT);
  EXPECT_STREQ(reserved.call_id_number, placed.call_id.c_str());

  ASSERT_TRUE(answered()) << callee.log();
  EXPECT_EQ(reserved.slot_state, engine::SLOT_ACTIVE);
  EXPECT_EQ(reserved.media_audio_port, audio_port);
  EXPECT_STREQ(reserved.call_id_number, placed.call_id.c_str());
  EXPECT_EQ(incoming->slot_state, engine::SLOT_RINGING_IN);
  EXPECT_EQ(terminate_call(placed.cid), 0);
}

TEST_F(OutgoingCallTest, AnswersInReverseOrderLandInTheirOwnRecords) {
  SippPeer slow("uas_ring_then_answer.xml", 0, {}, 1, 2500);
  SippPeer quick("uas_ring_then_answer.xml", 0, {}, 1, 700);
  placed_call first = place(slow, true, 20000);
  placed_call second = place(quick, true, 20100);
  ASSERT_NE(first.slot, second.slot);
  const int first_port = record_at(first).media_audio_port;
  const int second_port = record_at(second).media_audio_port;
  EXPECT_EQ(first_port, 20000);
  EXPECT_EQ(second_port, 20100);

  ASSERT_TRUE(answered(1)) << quick.log();
  EXPECT_EQ(dispatch.last(sipua::SIPUA_CALL_ANSWERED)->cid, second.cid);
  ASSERT_TRUE(answered(2)) << slow.log();
  for (const placed_call* placed : {&first, &second}) {
    call& record = record_at(*placed);
    EXPECT_EQ(record.cid, placed->cid);
    EXPECT_STREQ(record.call_id_number, placed->call_id.c_str());
    EXPECT_EQ(record.media_audio_port, placed == &first ? first_port : second_port);
    EXPECT_EQ(record.slot_state, engine::SLOT_ACTIVE);
    EXPECT_EQ(record.media_running, 1);
  }
  ASSERT_EQ(media->starts(), 2);
  EXPECT_EQ(media->calls[0].record, &record_at(second));
  EXPECT_EQ(media->calls[1].record, &record_at(first));
  EXPECT_EQ(terminate_call(first.cid), 0);
  EXPECT_EQ(terminate_call(second.cid), 0);
}

}  // namespace
}  // namespace calls_test
