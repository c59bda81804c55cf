// What the call engine reads out of calls and offers, without a network.
// Scenarios (RFC 3264 5.1, 8.4; RFC 3551 6):
// - call_get_pt: static payloads by number, dynamic ones by their rtpmap's encoding name, without case.
// - call_holded: sendonly in any media line or session address 0.0.0.0; call_is_video_call: a video line.
// - The direction rule: the peer's direction decides ours, and inactive media never starts.
// - The end of a call for a cid no record holds is -1; the release of our call that was never answered (timeout)
//   frees its reservation.
// - call_refer without record or Refer-To is -1.
#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <cstring>
#include <string>

#include "calls/call_media.h"
#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "support/media_calls.h"
#include "support/parsed_message.h"
#include "support/sdp_offers.h"

namespace calls_test {
namespace {

using sipua_test::parsed_message;

// An INVITE carrying the SDP text.
parsed_message invite_with(const std::string& sdp) {
  static bool parser_ready = parser_init() == 0;
  EXPECT_TRUE(parser_ready);
  std::string text =
      "INVITE sip:tvx@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
      "From: <sip:peer@127.0.0.1>;tag=1\r\nTo: <sip:tvx@127.0.0.1>\r\nCall-ID: info@127.0.0.1\r\nCSeq: 1 INVITE\r\n"
      "Content-Type: application/sdp\r\nContent-Length: " +
      std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
  parsed_message message = sipua_test::parse_sip(text);
  EXPECT_NE(message, nullptr);
  return message;
}

TEST(CallInfoTest, CodecCodeComesFromThePayloadOrItsRtpmap) {
  struct Case {
    int payload;
    const char* rtpmap;
    int code;
  };
  const Case cases[] = {
      {0, "", 1},
      {8, "", 2},
      {3, "", 3},
      {9, "", 7},
      {98, "a=rtpmap:98 iLBC/8000", 5},
      {97, "a=rtpmap:97 g726-32/8000", 4},
      {96, "a=rtpmap:96 opus/48000/2", 8},
      {96, "", 8},
      {18, "", 8},
  };
  for (const Case& c : cases) {
    call record{};
    record.audio_payload = c.payload;
    std::strcpy(record.audio_rtpmap, c.rtpmap);
    EXPECT_EQ(engine::call_get_pt(&record), c.code) << c.payload << " " << c.rtpmap;
  }
  EXPECT_EQ(engine::call_get_pt(nullptr), 8);
}

TEST(CallInfoTest, HoldAndVideoAreReadFromTheOffer) {
  struct Case {
    const char* session_address;
    const char* media_lines;
    int held;
    int video;
  };
  const Case cases[] = {
      {"127.0.0.1", "m=audio 4000 RTP/AVP 0\r\na=sendrecv\r\n", 0, 0},
      {"127.0.0.1", "m=audio 4000 RTP/AVP 0\r\na=sendonly\r\n", 1, 0},
      {"0.0.0.0", "m=audio 4000 RTP/AVP 0\r\n", 1, 0},
      {"127.0.0.1", "m=audio 4000 RTP/AVP 0\r\nm=video 4002 RTP/AVP 34\r\na=sendonly\r\n", 1, 1},
      {"127.0.0.1", "m=audio 4000 RTP/AVP 0\r\na=recvonly\r\nm=video 4002 RTP/AVP 34\r\n", 0, 1},
  };
  for (const Case& c : cases) {
    std::string sdp = std::string("v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 ") + c.session_address +
                      "\r\nt=0 0\r\n" + c.media_lines;
    parsed_message invite = invite_with(sdp);
    sipua::sipua_event event{};
    event.request = invite.get();
    EXPECT_EQ(engine::call_holded(&event), c.held) << sdp;
    EXPECT_EQ(engine::call_is_video_call(&event), c.video) << sdp;
  }
  sipua::sipua_event without_request{};
  EXPECT_EQ(engine::call_holded(&without_request), 0);
  EXPECT_EQ(engine::call_is_video_call(&without_request), 0);
}

TEST(CallInfoTest, PeerDirectionDecidesOursAndInactiveMediaNeverStarts) {
  struct Case {
    const char* peer;
    const char* ours;
    int local;
    bool starts;
  };
  const Case cases[] = {
      {"sendrecv", "sendrecv", 0, true},  {"recvonly", "sendrecv", 1, true},  {"sendonly", "sendrecv", 2, true},
      {"inactive", "sendrecv", 3, false}, {"sendrecv", "inactive", 3, false}, {"sendrecv", "sendonly", 1, true},
  };
  for (const Case& c : cases) {
    auto line = [](const char* direction) {
      return sdp_test::parse_sdp(sdp_test::offer(std::string("m=audio 4000 RTP/AVP 0\r\na=") + direction + "\r\n"));
    };
    sdp_test::parsed_sdp peer = line(c.peer);
    sdp_test::parsed_sdp ours = line(c.ours);
    call record{};
    EXPECT_EQ(engine::apply_direction_rule(record, peer.get(), ours.get()), c.starts) << c.peer << "/" << c.ours;
    EXPECT_EQ(record.local_direction, c.local) << c.peer << "/" << c.ours;
  }
}

TEST(CallInfoTest, EndOfAnUnknownCallIsRefusedAndAReleasedReservationIsFreed) {
  engine::__call_init();
  MediaCalls media;
  call& reserved = engine::calls[0];
  reserved.slot_state = engine::SLOT_CALLING_OUT;
  reserved.cid = 7;
  sipua::sipua_event released{};
  released.type = sipua::SIPUA_CALL_RELEASED;
  released.cid = 8;
  EXPECT_EQ(engine::call_closed(&released), -1);
  EXPECT_EQ(reserved.slot_state, engine::SLOT_CALLING_OUT);
  released.cid = 7;
  EXPECT_EQ(engine::call_closed(&released), 0);
  EXPECT_EQ(reserved.slot_state, engine::SLOT_FREE);
  EXPECT_EQ(engine::call_find_empty_call(), 0);
  EXPECT_EQ(media.closes(), 0);
}

TEST(CallInfoTest, ReferNeedsARecordAndATarget) {
  call record{};
  EXPECT_EQ(engine::call_refer(nullptr, "<sip:bob@127.0.0.1>"), -1);
  EXPECT_EQ(engine::call_refer(&record, nullptr), -1);
}

}  // namespace
}  // namespace calls_test
