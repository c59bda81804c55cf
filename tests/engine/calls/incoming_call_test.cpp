// Incoming calls from SIPp through the call handlers, with the media engine behind a recording stand-in.
// Scenarios (RFC 3261 13.3.1, 14; RFC 3264 5, 6, 8.4):
// - An offer of 0, 8 and 101 gets 180; the record rings (state 3); our answer lists 0 and 8; the caller's ACK starts
//   the media on our answer's port with the speaker mute cleared; the caller's BYE stops it and frees the record.
// - An ACK event made without a request (the SIP manager's stand-in when a caller sends none) starts the media from
//   the dialog's own answer; the caller's ACK after it starts nothing more.
// - An offer of payload 18 alone gets 415 and -415, and leaves no record; a sixth INVITE while 5 records are in use
//   gets 486 and changes no record.
// - An INVITE without offer gets 180 and rings without payload; the answer is a fresh offer (-2), and SIPp's
//   answer in the ACK is negotiated (PCMA) and starts the media.
// - A sendonly re-INVITE puts the call on hold (state 2, hold 1): our 200 answers from our own address, recvonly,
//   and the media restarts receiving only, so the holder's music is heard; a sendrecv one restarts it sending and
//   receiving; both after the pause, leaving the speaker mute as it is. We hang up after the checks.
// - A re-INVITE without offer gets a 200 with a new offer; the running media is left running.
// - A REFER inside the answered call carries our Refer-To and is accepted with 202 (RFC 3515 2.4).
// - An offer with video fills the H.264 and h263-1998 payload numbers and the video payload of the account's video
//   codec; while the call is to carry video, our 200 to a re-INVITE with video adds the video section of that codec.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/sdp.h"
#include "peers/sip_text.h"
#include "support/call_commands.h"
#include "support/handler_fixture.h"
#include "support/sdp_offers.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

class IncomingCallTest : public HandlerFixture {
 protected:
  // Runs until the INVITE was handled; its handler's result.
  int handle_invite() {
    EXPECT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_INVITE, 5s, dispatch.count(sipua::SIPUA_CALL_INVITE) + 1));
    const handled_event* invite = dispatch.last(sipua::SIPUA_CALL_INVITE);
    return invite != nullptr ? invite->result : 0;
  }

  call* ringing_call() {
    int cid = handle_invite();
    EXPECT_GT(cid, 0);
    return record_of(cid);
  }

  // Answers the ringing call and runs until its ACK was applied.
  void answer_and_take_ack(call* record, int expected) {
    ASSERT_NE(record, nullptr);
    const int acks = dispatch.count(sipua::SIPUA_CALL_ACK);
    EXPECT_EQ(answer_call(record), expected);
    ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_ACK, 5s, acks + 1));
  }
};

TEST_F(IncomingCallTest, OfferedCallRingsIsAnsweredAndItsAckStartsTheMedia) {
  SippPeer sipp("uac_call.xml", stack_port(), {{"payloads", "0 8 101"}}, 1, 500);
  call* record = ringing_call();
  ASSERT_NE(record, nullptr) << sipp.log();
  EXPECT_EQ(record->slot_state, engine::SLOT_RINGING_IN);
  EXPECT_EQ(record->telephone_event, 1);
  EXPECT_EQ(record->audio_payload, 0);
  EXPECT_STREQ(record->remote_audio_ip, "127.0.0.1");
  EXPECT_EQ(answers_sent(180), 1);
  EXPECT_TRUE(body_of(sent->last_answer(180)).empty());

  answer_and_take_ack(record, 0);
  std::string answer = body_of(sent->last_answer(200));
  EXPECT_NE(answer.find("RTP/AVP 0 8 101"), std::string::npos) << answer;
  EXPECT_EQ(record->slot_state, engine::SLOT_ACTIVE);
  EXPECT_EQ(record->media_running, 1);
  ASSERT_EQ(media->starts(), 1);
  EXPECT_EQ(media->calls[0].record, record);
  EXPECT_EQ(media->calls[0].audio_port, record->local_audio_port);
  EXPECT_GT(record->local_audio_port, 0);
  EXPECT_EQ(media->calls[0].clear_mute, 1);
  EXPECT_STREQ(record->local_ip, "127.0.0.1");

  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_CLOSED, 5s)) << sipp.log();
  EXPECT_EQ(dispatch.last(sipua::SIPUA_CALL_CLOSED)->result, 0);
  EXPECT_EQ(media->closes(), 1);
  EXPECT_EQ(record->in_use, 0);
  EXPECT_EQ(record->slot_state, engine::SLOT_FREE);
  EXPECT_TRUE(sipp.finished(5s)) << sipp.log();
}

TEST_F(IncomingCallTest, AMadeAckWithoutRequestStartsTheMediaFromOurAnswer) {
  SippPeer sipp("uac_call.xml", stack_port(), {{"payloads", "0 8 101"}}, 1, 500);
  call* record = ringing_call();
  ASSERT_NE(record, nullptr) << sipp.log();
  ASSERT_EQ(answer_call(record), 0);
  // The caller's ACK waits in the queue, not dispatched, while the 200 goes out.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (answers_sent(200) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(answers_sent(200), 1);
  sipua::sipua_event made{};
  made.type = sipua::SIPUA_CALL_ACK;
  made.cid = record->cid;
  made.did = record->did;
  const std::string audio = engine::default_audio_codec_order();
  const std::string video = engine::default_video_codec_order(125);
  EXPECT_EQ(engine::call_ack(&made, audio.c_str(), video.c_str()), 0);
  EXPECT_EQ(record->media_running, 1);
  ASSERT_EQ(media->starts(), 1);
  EXPECT_EQ(media->calls[0].audio_port, record->local_audio_port);
  EXPECT_GT(record->local_audio_port, 0);

  const int acks = dispatch.count(sipua::SIPUA_CALL_ACK);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_ACK, 5s, acks + 1));
  EXPECT_EQ(media->starts(), 1);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_CLOSED, 5s)) << sipp.log();
  EXPECT_TRUE(sipp.finished(5s)) << sipp.log();
}

TEST_F(IncomingCallTest, OfferWithoutCommonCodecGets415AndLeavesNoRecord) {
  SippPeer sipp("uac_refused.xml", stack_port(), {{"payloads", "18"}});
  EXPECT_EQ(handle_invite(), -415);
  EXPECT_EQ(answers_sent(415), 1);
  EXPECT_EQ(answers_sent(180), 0);
  EXPECT_EQ(engine::count_calls(), 0);
  EXPECT_TRUE(sipp.finished(5s)) << sipp.log();
}

TEST_F(IncomingCallTest, SixthInviteGets486AndChangesNoRecord) {
  for (int index = 0; index < engine::kCallCount; ++index) {
    engine::calls[index].in_use = sipua::SIPUA_CALL_ACK;
    engine::calls[index].slot_state = engine::SLOT_ACTIVE;
    engine::calls[index].cid = 100 + index;
  }
  call before[engine::kCallCount];
  std::memcpy(before, engine::calls, sizeof before);
  SippPeer sipp("uac_refused.xml", stack_port(), {{"payloads", "0 8 101"}});
  EXPECT_EQ(handle_invite(), -1);
  EXPECT_EQ(answers_sent(486), 1);
  // Padding included: the copy above is bytewise, and a refused call must leave every byte of every record alone.
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  EXPECT_EQ(std::memcmp(before, engine::calls, sizeof before), 0);
  EXPECT_TRUE(sipp.finished(5s)) << sipp.log();
}

TEST_F(IncomingCallTest, InviteWithoutOfferRingsAndTheAnswerInTheAckStartsTheMedia) {
  SippPeer sipp("uac_late_offer.xml", stack_port(), {}, 1, 500);
  call* record = ringing_call();
  ASSERT_NE(record, nullptr) << sipp.log();
  EXPECT_EQ(record->slot_state, engine::SLOT_RINGING_IN);
  EXPECT_EQ(record->audio_payload, 0);
  EXPECT_EQ(record->remote_audio_port, 0);

  answer_and_take_ack(record, -2);
  EXPECT_NE(body_of(sent->last_answer(200)).find("m=audio"), std::string::npos);
  EXPECT_EQ(record->audio_payload, 8);
  EXPECT_EQ(record->media_running, 1);
  EXPECT_EQ(media->starts(), 1);
  EXPECT_TRUE(sipp.finished(8s)) << sipp.log();
}

TEST_F(IncomingCallTest, ReinviteHoldsOrRestartsTheMediaByItsDirection) {
  struct Case {
    const char* direction;
    const char* address;
    bool hold;
    bool restarted;  // a hold from 0.0.0.0 sends nothing to hear
  };
  for (const Case& c : {Case{"sendonly", "127.0.0.1", true, true}, Case{"sendrecv", "127.0.0.1", false, true},
                        Case{"sendrecv", "0.0.0.0", true, false}}) {
    SCOPED_TRACE(std::string(c.direction) + " from " + c.address);
    media->calls.clear();
    SippPeer sipp("uac_reinvite.xml", stack_port(),
                  {{"payloads", "0 8 101"}, {"direction", c.direction}, {"address", c.address}}, 1, 500);
    call* record = ringing_call();
    answer_and_take_ack(record, 0);
    ASSERT_EQ(media->starts(), 1);

    const int before = dispatch.count(sipua::SIPUA_CALL_REINVITE);
    ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_REINVITE, 5s, before + 1)) << sipp.log();
    EXPECT_EQ(dispatch.last(sipua::SIPUA_CALL_REINVITE)->result, 1);
    std::string answer = body_of(answer_to_invite(200, 2));
    EXPECT_EQ(media->closes(), 1);
    if (c.hold) {
      EXPECT_EQ(record->slot_state, engine::SLOT_ON_HOLD);
      EXPECT_EQ(record->hold_state, 1);
      // A peer that holds us is answered from our own address, receiving only (RFC 3264 6.1).
      EXPECT_EQ(answer.find("0.0.0.0"), std::string::npos) << answer;
      if (c.restarted) {
        EXPECT_NE(answer.find("a=recvonly"), std::string::npos) << answer;
        EXPECT_EQ(record->local_direction, engine::SDP_RECVONLY);
      }
    } else {
      EXPECT_EQ(record->hold_state, -1);
      EXPECT_EQ(answer.find("0.0.0.0"), std::string::npos) << answer;
      EXPECT_EQ(record->local_direction, engine::SDP_SENDRECV);
    }
    if (c.restarted) {
      ASSERT_EQ(media->starts(), 2);
      EXPECT_EQ(media->calls.back().clear_mute, 0);
      EXPECT_EQ(record->media_running, 1);
    } else {
      EXPECT_EQ(media->starts(), 1);
      EXPECT_EQ(record->media_running, -1);
    }
    EXPECT_EQ(terminate_call(record->cid), 0);
    EXPECT_TRUE(sipp.finished(5s)) << sipp.log();
  }
}

TEST_F(IncomingCallTest, ReinviteWithoutOfferGetsAFreshOfferAndTheMediaRunsOn) {
  SippPeer sipp("uac_reinvite_no_offer.xml", stack_port(), {{"payloads", "0 8 101"}}, 1, 500);
  call* record = ringing_call();
  answer_and_take_ack(record, 0);
  ASSERT_EQ(media->starts(), 1);

  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_REINVITE, 5s)) << sipp.log();
  EXPECT_EQ(dispatch.last(sipua::SIPUA_CALL_REINVITE)->result, 1);
  std::string offer = body_of(answer_to_invite(200, 2));
  EXPECT_NE(offer.find("m=audio"), std::string::npos) << offer;
  EXPECT_EQ(record->hold_state, -1);
  EXPECT_EQ(record->media_running, 1);
  EXPECT_EQ(media->closes(), 0);
  EXPECT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_CLOSED, 5s)) << sipp.log();
}

TEST_F(IncomingCallTest, ReferGoesInsideTheCallsDialog) {
  SippPeer sipp("uac_refer.xml", stack_port(), {{"payloads", "0 8 101"}}, 1, 500);
  call* record = ringing_call();
  answer_and_take_ack(record, 0);
  EXPECT_EQ(engine::call_refer(record, "<sip:carol@127.0.0.1>"), 0);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_CLOSED, 5s)) << sipp.log();
  std::string refer = sent->last_request("REFER");
  EXPECT_EQ(peers::header_value(refer, "Refer-To"), "<sip:carol@127.0.0.1>") << refer;
  EXPECT_TRUE(sipp.finished(5s)) << sipp.log();
}

TEST_F(IncomingCallTest, VideoOfferFillsItsPayloadsAndTheReinviteAnswerCarriesTheCodecsVideoSection) {
  struct Case {
    int video_codec;
    int video_payload;
    const char* section;
  };
  const Case cases[] = {
      {1, 34, " RTP/AVP 34\r\na=rtpmap:34 H263/90000\r\na=fmtp:34 QCIF=1; CIF=1; 4CIF=1; VGA=1\r\na=sendrecv\r\n"},
      {2, 99, " RTP/AVP 125\r\na=rtpmap:125 H264/90000\r\na=fmtp:125 max-br=90000; max-mbps=19800\r\n"},
      {0, 99, " RTP/AVP 125 34\r\na=rtpmap:125 H264/90000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video_codec);
    sdp_test::CodecSettings settings(0, c.video_codec);
    SippPeer sipp("uac_video.xml", stack_port(), {}, 1, 500);
    call* record = ringing_call();
    ASSERT_NE(record, nullptr) << sipp.log();
    EXPECT_EQ(record->h264_payload, 99);
    EXPECT_EQ(record->h263_1998_payload, 115);
    EXPECT_EQ(record->video_payload, c.video_payload);
    EXPECT_EQ(record->remote_video_port, 6010);
    answer_and_take_ack(record, 0);

    record->video_wanted = 1;
    const int before = dispatch.count(sipua::SIPUA_CALL_REINVITE);
    ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_REINVITE, 5s, before + 1)) << sipp.log();
    ASSERT_GT(record->local_video_port, 0);
    std::string answer = answer_to_invite(200, 2);
    std::string section = "m=video " + std::to_string(record->local_video_port) + c.section;
    EXPECT_NE(answer.find(section), std::string::npos) << answer;
    EXPECT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_CLOSED, 5s, dispatch.count(sipua::SIPUA_CALL_CLOSED) + 1));
  }
}

}  // namespace
}  // namespace calls_test
