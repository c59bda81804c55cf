// Live calls between the stack with the call handlers and a real baresip 1.0 (g711, g722, gsm), both registered with
// a real kamailio, with the real media engine on loopback; media start and stop are seen in the participant count.
// Scenarios (RFC 3261 13, 14, 15, 22; RFC 3264 6, 8.4):
// - baresip calls us four times, the account's codec and our codec order putting PCMU, PCMA, G.722 and GSM first in
//   turn: the call is answered with that codec, its ACK starts the media, and baresip's or our hang-up stops it.
// - We call baresip (challenged with 407 by kamailio): its answer starts the media; our hold re-INVITE's answer
//   restarts it sendonly (the held peer is sent our music) and our resume both ways again; baresip's hold restarts it
//   receiving only (the holder may send its music) and baresip's resume restarts it both ways; each hold state shows in
//   the record; baresip hangs up.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/calls/calls.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "engine/calls/sound_control.h"
#include "support/baresip_kamailio_fixture.h"
#include "support/call_commands.h"
#include "support/call_dispatch.h"
#include "support/sdp_offers.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

using BaresipCallsThroughKamailio = BaresipKamailioFixture;

TEST_F(BaresipCallsThroughKamailio, IncomingCallTakesTheCodecFirstInOurOrder) {
  struct Case {
    int codec;  // the account's codec choice
    const char* order;
    int payload;
    bool we_hang_up;
  };
  const Case cases[] = {
      {engine::CODEC_PCMU, "0 8 3 9 101\r\n", 0, false},
      {engine::CODEC_PCMA, "8 0 3 9 101\r\n", 8, true},
      {engine::CODEC_G722, "9 0 8 3 101\r\n", 9, false},
      {engine::CODEC_GSM, "3 0 8 9 101\r\n", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    CaseCall incoming(*this, c.codec, c.order);
    ASSERT_NE(incoming.record, nullptr);
    const int cid = incoming.record->cid;
    EXPECT_EQ(incoming.record->audio_payload, c.payload);
    EXPECT_EQ(answer_call(incoming.record), 0);
    ASSERT_TRUE(incoming.dispatch.run_until_type(sipua::SIPUA_CALL_ACK, kSipTimeout));
    EXPECT_TRUE(baresip->wait_for_event("CALL_ESTABLISHED", kSipTimeout).has_value());
    EXPECT_TRUE(participants_become(incoming.dispatch, 1));
    EXPECT_EQ(incoming.record->audio_payload, c.payload);
    EXPECT_EQ(incoming.record->media_running, 1);

    if (c.we_hang_up) {
      EXPECT_EQ(terminate_call(cid), 0);
    } else {
      EXPECT_TRUE(baresip->hangup());
      EXPECT_TRUE(incoming.dispatch.run_until_type(sipua::SIPUA_CALL_CLOSED, kSipTimeout));
    }
    EXPECT_TRUE(baresip->wait_for_event("CALL_CLOSED", kSipTimeout).has_value());
    EXPECT_EQ(engine::os_sound_count_participants(), 0);
    EXPECT_EQ(incoming.record->slot_state, engine::SLOT_FREE);
    incoming.dispatch.run_for(300ms);
  }
}

TEST_F(BaresipCallsThroughKamailio, OurCallIsHeldAndResumedByEitherSide) {
  CallDispatch dispatch;
  placed_call placed = place_call("<" + aor("tester") + ">", true, 0, 0, "<sip:alice@127.0.0.1>");
  ASSERT_GT(placed.cid, 0);
  ASSERT_GE(placed.slot, 0);
  call& record = engine::calls[placed.slot];
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_RINGING, kSipTimeout));
  EXPECT_EQ(dispatch.last(sipua::SIPUA_CALL_REQUESTFAILURE)->status, 407);
  EXPECT_EQ(record.slot_state, engine::SLOT_CALLING_OUT);
  ASSERT_TRUE(baresip->wait_for_event("CALL_INCOMING", kSipTimeout).has_value());
  ASSERT_TRUE(baresip->accept());
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_ANSWERED, kSipTimeout));
  EXPECT_TRUE(baresip->wait_for_event("CALL_ESTABLISHED", kSipTimeout).has_value());
  EXPECT_TRUE(participants_become(dispatch, 1));
  EXPECT_EQ(record.slot_state, engine::SLOT_ACTIVE);
  EXPECT_STREQ(record.local_file, "MusicOnHold.raw");

  ASSERT_EQ(hold_line(&record), 0);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_ANSWERED, kSipTimeout, 2));
  EXPECT_TRUE(participants_become(dispatch, 1));
  EXPECT_EQ(record.slot_state, engine::SLOT_ON_HOLD);
  EXPECT_EQ(record.hold_state, engine::kHoldSent);
  EXPECT_EQ(record.local_direction, engine::SDP_SENDONLY);

  ASSERT_EQ(unhold_line(&record), 0);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_ANSWERED, kSipTimeout, 3));
  EXPECT_TRUE(participants_become(dispatch, 1));
  EXPECT_EQ(record.slot_state, engine::SLOT_ACTIVE);

  ASSERT_TRUE(baresip->hold());
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_REINVITE, kSipTimeout));
  EXPECT_EQ(dispatch.last(sipua::SIPUA_CALL_REINVITE)->result, 1);
  EXPECT_TRUE(participants_become(dispatch, 1));
  EXPECT_EQ(record.slot_state, engine::SLOT_ON_HOLD);
  EXPECT_EQ(record.hold_state, engine::kHoldByPeer);
  EXPECT_EQ(record.local_direction, engine::SDP_RECVONLY);

  ASSERT_TRUE(baresip->resume());
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_REINVITE, kSipTimeout, 2));
  EXPECT_EQ(dispatch.last(sipua::SIPUA_CALL_REINVITE)->result, 1);
  EXPECT_TRUE(participants_become(dispatch, 1));
  EXPECT_EQ(record.hold_state, engine::kHoldNone);
  EXPECT_EQ(record.local_direction, engine::SDP_SENDRECV);

  EXPECT_TRUE(baresip->hangup());
  EXPECT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_CLOSED, kSipTimeout));
  EXPECT_EQ(engine::os_sound_count_participants(), 0);
  EXPECT_EQ(record.slot_state, engine::SLOT_FREE);
}

}  // namespace
}  // namespace calls_test
