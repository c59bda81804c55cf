// SDP answers in an ACK and in the 200 to a re-INVITE, and the fresh offer for a re-INVITE without SDP.
// Scenarios (RFC 3264 §6, §8): the ACK's answer towards the request URI's host, the 200's towards the fallback
// address; the audio port from the record, made when missing, raised for a conference outside re-INVITEs; a held
// call; video left out of a re-INVITE's answer while the caller adds its own video section, else refused with port
// 0; no common codec leaves the message untouched; the fresh offer by currentVideoCodec; an identity's RTP port; an SDP
// rewritten into a hold offer and back (session and media directions, origin, session connection).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <osipparser2/osip_parser.h>

#include <cstdlib>
#include <string>

#include "engine/calls/calls.h"
#include "engine/calls/identities.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "sipua/sipua.h"
#include "support/parsed_message.h"
#include "support/sdp_offers.h"
#include "support/sdp_stack_fixture.h"

namespace {

using sdp_test::offer;

// Drives the functions that write an SDP body into an existing SIP message, without a dialog of
// the stack. A test parses a fixed ACK or 200, fills a call record by hand, passes both to
// sdp_complete_message with a parsed offer, or to sdp_add_new_offer without one, and compares the
// body's text. The record supplies ports, session id, version and hold state, while codec choice
// and participant count come from settings outside it. The last test needs no message and edits a
// parsed SDP in place.
constexpr const char* kDefaultOrder = "0 8 3 97 9 101\r\n";
constexpr const char* kVideoOrder = "34 125 \r\n";
// Payload 101 is expected even where the offer does not list it. The records here leave
// telephone_event at zero, so these answers do not depend on that field, unlike those of
// sdp_complete_200ok.
constexpr const char* kPcmuAnswer = "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\n";

const char* kAck =
    "ACK sip:alice@127.0.0.1:5070 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKack\r\n"
    "From: <sip:bob@127.0.0.1>;tag=b\r\nTo: <sip:alice@127.0.0.1>;tag=a\r\nCall-ID: c1\r\nCSeq: 1 ACK\r\n"
    "Content-Length: 0\r\n\r\n";
// A response has no request URI, so unlike kAck it offers no host there from which the local
// address could be worked out.
const char* kOk =
    "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKre\r\nFrom: <sip:alice@127.0.0.1>;tag=a\r\n"
    "To: <sip:bob@127.0.0.1>;tag=b\r\nCall-ID: c1\r\nCSeq: 2 INVITE\r\nContent-Length: 0\r\n\r\n";

std::string guessed(const char* user, const char* host) {
  char address[128];
  sipua::sipua_guess_ip_for_via(user, AF_INET, address, sizeof address, host);
  return address;
}

// Returns a copy, because the body stays owned by the message. A message without a body gives an
// empty string.
std::string body_of(osip_message_t* message) {
  osip_body_t* body = nullptr;
  if (osip_message_get_body(message, 0, &body) < 0) return "";
  return body->body;
}

std::string session(int id, int version, const std::string& address) {
  return "v=0\r\no=Tavrinolex " + std::to_string(id) + " " + std::to_string(version) + " IN IP4 " + address +
         "\r\ns=conversation\r\nc=IN IP4 " + address + "\r\nt=0 0\r\n";
}

class SdpMessageTest : public sdp_test::SdpStackTest {
 protected:
  // An identity left loaded would put its own RTP port into the answers of later tests in the same
  // process, which expect the record's port.
  void TearDown() override {
    engine::jidentity_unload(-1, engine::JIDENTITY_BY_ID);
    SdpStackTest::TearDown();
  }
};

TEST_F(SdpMessageTest, AnswerInAckOrReinviteOkTakesItsPortByTheConferenceRule) {
  struct port_case {
    const char* message;
    int reinvite;
    int participants;
    int media_audio_port;
    int port;
  };
  // Outside a re-INVITE, more than one participant raises the port by two for each: 20000 + 2 * 2
  // = 20004 and 30000 + 2 * 3 = 30006. One participant adds nothing. The last row passes a 200
  // with reinvite 0, which shows that the flag decides and not the kind of message.
  const port_case cases[] = {
      {kAck, 0, 0, 20000, 20000}, {kAck, 0, 1, 20000, 20000}, {kAck, 0, 2, 20000, 20004},
      {kOk, 1, 2, 20000, 20000},  {kOk, 1, 3, 30000, 30000},  {kOk, 0, 3, 30000, 30006},
  };
  sdp_test::CodecSettings settings(0, 0);
  for (const port_case& c : cases) {
    // This is a global, and the loop ends with it at 3. Tests that pass reinvite 0 and expect an
    // unraised port need it at one or less when they start.
    participant_count = c.participants;
    auto message = sipua_test::parse_sip(c.message);
    auto peer = sdp_test::parse_sdp(offer("m=audio 4000 RTP/AVP 0 101\r\n"));
    call record{};
    record.hold_state = -1;
    record.sdp_session_id = 1000;
    record.sdp_version = 1001;
    record.media_audio_port = c.media_audio_port;
    ASSERT_EQ(engine::sdp_complete_message(&record, peer.get(), message.get(), c.reinvite, kDefaultOrder, kVideoOrder),
              0);
    // Comparing pointers is enough, as the table stores kAck itself and not a copy of its text.
    const char* host = c.message == kAck ? "127.0.0.1" : engine::sdp_fallback_address();
    const char* user = c.message == kAck ? "alice" : "bob";
    EXPECT_EQ(body_of(message.get()), session(1000, 1001, guessed(user, host)) + "m=audio " + std::to_string(c.port) +
                                          " RTP/AVP 0 101\r\n" + kPcmuAnswer + "a=sendrecv\r\n");
    // The raised port goes only into the text. Stored back, it would be raised again by the next
    // answer, from 20004 to 20008.
    EXPECT_EQ(record.media_audio_port, c.media_audio_port);
    EXPECT_STREQ(message->content_type->subtype, "sdp");
  }
}

TEST_F(SdpMessageTest, AnswerLinesFollowTheOfferLinesHoldAndVideo) {
  struct line_case {
    const char* name;
    std::string offer;
    int reinvite;
    int hold_state;
    int video_wanted;
    std::string media;  // after the session part
  };
  const std::string audio = "m=audio 20000 RTP/AVP 0 101\r\n" + std::string(kPcmuAnswer);
  const std::string audio_video = "m=audio 4000 RTP/AVP 0\r\nm=video 5000 RTP/AVP 34\r\n";
  // The direction mirrors the hold: state 1 answers recvonly, 3 answers sendonly, and -1 stays
  // sendrecv. The video line is left out only when reinvite and video_wanted are both set; with
  // either one at 0 it is refused with port 0, so that the answer still has a line for each
  // offered one.
  const line_case cases[] = {
      {"held by a sendonly re-INVITE", "m=audio 4000 RTP/AVP 0\r\na=sendonly\r\n", 1, 1, 0, audio + "a=recvonly\r\n"},
      {"our own hold", "m=audio 4000 RTP/AVP 0\r\na=recvonly\r\n", 1, 3, 0, audio + "a=sendonly\r\n"},
      {"video left to the caller", audio_video, 1, -1, 1, audio + "a=sendrecv\r\n"},
      {"video refused", audio_video, 1, -1, 0, audio + "a=sendrecv\r\nm=video 0 RTP/AVP 34\r\n"},
      {"video refused in an ACK", audio_video, 0, -1, 1, audio + "a=sendrecv\r\nm=video 0 RTP/AVP 34\r\n"},
  };
  sdp_test::CodecSettings settings(0, 0);
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = sipua_test::parse_sip(kOk);
    auto peer = sdp_test::parse_sdp(offer(c.offer));
    call record{};
    record.hold_state = c.hold_state;
    record.video_wanted = c.video_wanted;
    record.sdp_session_id = 7;
    record.sdp_version = 8;
    record.media_audio_port = 20000;
    ASSERT_EQ(engine::sdp_complete_message(&record, peer.get(), message.get(), c.reinvite, kDefaultOrder, kVideoOrder),
              0);
    // Our own hold is announced by the null address as well as by the direction; a hold by the
    // peer keeps the real address.
    std::string address = c.hold_state == engine::kHoldSent ? "0.0.0.0" : guessed("bob", "127.0.0.1");
    EXPECT_EQ(body_of(message.get()), session(7, 8, address) + c.media);
    EXPECT_NE(sdp_test::parse_sdp(body_of(message.get())), nullptr);
  }
}

TEST_F(SdpMessageTest, MissingPortIsMadeAndStoredBack) {
  sdp_test::CodecSettings settings(0, 0);
  auto message = sipua_test::parse_sip(kAck);
  auto peer = sdp_test::parse_sdp(offer("m=audio 4000 RTP/AVP 8\r\n"));
  call record{};
  record.hold_state = -1;
  ASSERT_EQ(engine::sdp_complete_message(&record, peer.get(), message.get(), 0, kDefaultOrder, kVideoOrder), 0);
  // The clock masked with 0xFFE gives an even number from 0 to 4094, so the port lies between
  // 10500 and 14594. Being even, it leaves the odd port above it for RTCP.
  EXPECT_GE(record.media_audio_port, 10500);
  EXPECT_LE(record.media_audio_port, 10500 + 0xFFE);
  EXPECT_EQ(record.media_audio_port % 2, 0);
  // The text must carry the port that was stored in the record, or the peer would send to a port
  // the call does not use.
  EXPECT_NE(body_of(message.get()).find("m=audio " + std::to_string(record.media_audio_port) + " RTP/AVP 8 101\r\n"),
            std::string::npos);
}

TEST_F(SdpMessageTest, FailedAnswerLeavesTheMessageUntouched) {
  sdp_test::CodecSettings settings(0, 0);
  auto message = sipua_test::parse_sip(kAck);
  // Payload 18 is not in kDefaultOrder, so nothing is left to answer with.
  auto peer = sdp_test::parse_sdp(offer("m=audio 4000 RTP/AVP 18\r\n"));
  call record{};
  record.media_audio_port = 20000;
  EXPECT_EQ(engine::sdp_complete_message(&record, peer.get(), message.get(), 0, kDefaultOrder, kVideoOrder), -1);
  EXPECT_EQ(engine::sdp_complete_message(&record, nullptr, message.get(), 0, kDefaultOrder, kVideoOrder), -1);
  EXPECT_EQ(engine::sdp_complete_message(nullptr, peer.get(), message.get(), 0, kDefaultOrder, kVideoOrder), -1);
  EXPECT_EQ(engine::sdp_complete_message(&record, peer.get(), nullptr, 0, kDefaultOrder, kVideoOrder), -1);
  EXPECT_EQ(engine::sdp_add_new_offer(nullptr, message.get()), -1);
  EXPECT_EQ(engine::sdp_add_new_offer(&record, nullptr), -1);
  // The same message went through each failing call that was given one, so these two checks cover
  // them together. A leftover Content-Type without a body would count as a change too.
  EXPECT_EQ(osip_list_size(&message->bodies), 0);
  EXPECT_EQ(message->content_type, nullptr);
}

TEST_F(SdpMessageTest, FreshOfferCarriesTheDefaultOrderAndVideoByTheVideoCodec) {
  // sdp_add_new_offer takes no order argument, so this pins the list the engine chooses itself. It
  // has the payloads of kDefaultOrder in the same sequence, each with its rtpmap line.
  const std::string audio_part =
      "m=audio 20000 RTP/AVP 0 8 3 97 9 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:3 GSM/8000\r\n"
      "a=rtpmap:97 G726-32/8000\r\na=rtpmap:9 G722/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\n"
      "a=sendrecv\r\n";
  const std::string h264 =
      "a=rtpmap:125 H264/90000\r\na=fmtp:125 max-br=90000; max-mbps=19800\r\na=packetization-mode=1\r\n";
  const std::string h263 = "a=rtpmap:34 H263/90000\r\na=fmtp:34 QCIF=1; CIF=1; 4CIF=1; VGA=1\r\n";
  struct offer_case {
    int video_codec;
    std::string video;
  };
  // Codec 2 offers H.264 as payload 125, codec 1 offers H.263 as 34, and 0 offers both with 125
  // first, the reverse of kVideoOrder.
  const offer_case cases[] = {
      {2, "m=video 20002 RTP/AVP 125\r\n" + h264},
      {1, "m=video 20002 RTP/AVP 34\r\n" + h263},
      // Both codecs offered: the H.264 lines without the packetization line.
      {0,
       "m=video 20002 RTP/AVP 125 34\r\na=rtpmap:125 H264/90000\r\na=fmtp:125 max-br=90000; max-mbps=19800\r\n" + h263},
  };
  for (const offer_case& c : cases) {
    // Made anew for each row, because the video codec is what the rows vary.
    sdp_test::CodecSettings settings(0, c.video_codec);
    auto message = sipua_test::parse_sip(kOk);
    call record{};
    record.sdp_session_id = 55;
    record.sdp_version = 3;
    record.media_audio_port = 20000;
    record.media_video_port = 20002;
    ASSERT_EQ(engine::sdp_add_new_offer(&record, message.get()), 0);
    EXPECT_EQ(body_of(message.get()),
              session(55, 4, guessed("alice", "127.0.0.1")) + audio_part + c.video + "a=sendrecv\r\n");
    // The version is raised from 3 to 4 before the text is written and is kept in the record,
    // while the session id stays 55. A peer tells a changed description of the same session by
    // this.
    EXPECT_EQ(record.sdp_version, 4);
    auto parsed = sdp_test::parse_sdp(body_of(message.get()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(osip_list_size(&parsed->m_medias), 2);
  }
}

TEST_F(SdpMessageTest, AnIdentitysRtpPortReplacesTheAudioPort) {
  sdp_test::CodecSettings settings(0, 0);
  engine::jidentity identity{};
  identity.username = "bob";
  identity.passwd = "secret";
  // The identity carries the name of the To user in kOk. Its port 31000 is written in place of the
  // record's 20000, and the record itself keeps 20000.
  identity.rtp_port = 31000;
  ASSERT_GE(engine::jidentity_load_ident(&identity), 0);
  auto message = sipua_test::parse_sip(kOk);
  auto peer = sdp_test::parse_sdp(offer("m=audio 4000 RTP/AVP 0\r\n"));
  call record{};
  record.media_audio_port = 20000;
  ASSERT_EQ(engine::sdp_complete_message(&record, peer.get(), message.get(), 1, kDefaultOrder, kVideoOrder), 0);
  EXPECT_NE(body_of(message.get()).find("m=audio 31000 RTP/AVP 0 101\r\n"), std::string::npos);
  EXPECT_EQ(record.media_audio_port, 20000);
}

// The library allocates the text, so it is copied and then released with osip_free. A failure
// gives an empty string, on which searches for absent text would pass; the searches for expected
// text are what reveal it.
std::string text_of(const sdp_message_t* sdp) {
  char* text = nullptr;
  if (sdp_message_to_str(const_cast<sdp_message_t*>(sdp), &text) != 0) return "";
  std::string copy = text;
  osip_free(text);
  return copy;
}

// Both functions change the parsed object itself, so going off hold starts from the held
// description and not from the original one.
TEST_F(SdpMessageTest, HoldRewritesTheOfferAndOffHoldUndoesTheDirections) {
  auto sdp = sdp_test::parse_sdp(
      "v=0\r\no=Tavrinolex 100 200 IN IP4 127.0.0.1\r\ns=conversation\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "a=recvonly\r\nm=audio 4000 RTP/AVP 0\r\na=sendrecv\r\nm=video 5000 RTP/AVP 34\r\na=inactive\r\n");
  ASSERT_NE(sdp, nullptr);
  ASSERT_EQ(engine::_sdp_hold_call(sdp.get()), 0);
  const std::string held = text_of(sdp.get());
  EXPECT_NE(held.find("o=Tavrinolex 7367262 "), std::string::npos) << held;
  EXPECT_NE(held.find("c=IN IP4 0.0.0.0\r\n"), std::string::npos) << held;
  // In this SDP only the session's connection line stands directly before t=, so the search does
  // not hit the origin line, which may hold the same address.
  EXPECT_EQ(held.find("127.0.0.1\r\nt="), std::string::npos) << held;
  EXPECT_EQ(held.find("recvonly"), std::string::npos) << held;
  EXPECT_EQ(held.find("sendrecv"), std::string::npos) << held;
  // A stream that was already inactive must stay so; making it sendonly would start media nobody
  // asked for.
  EXPECT_NE(held.find("a=inactive"), std::string::npos) << held;
  EXPECT_EQ(engine::_sdp_analyse_attribute(sdp.get(), sipua::sipua_get_audio_media(sdp.get())), engine::SDP_SENDONLY);
  ASSERT_NE(sdp_test::parse_sdp(held), nullptr);

  // Read after the hold, since the hold rewrites the origin line; going off hold must add exactly
  // one to this value.
  const int version = std::atoi(sdp->o_sess_version);
  ASSERT_EQ(engine::_sdp_off_hold_call(sdp.get(), "127.0.0.2"), 0);
  const std::string resumed = text_of(sdp.get());
  EXPECT_EQ(std::atoi(sdp->o_sess_version), version + 1);
  EXPECT_STREQ(sdp->o_addr, "127.0.0.2");
  EXPECT_NE(resumed.find("c=IN IP4 127.0.0.2\r\n"), std::string::npos) << resumed;
  EXPECT_EQ(resumed.find("sendonly"), std::string::npos) << resumed;
  EXPECT_EQ(engine::_sdp_analyse_attribute(sdp.get(), sipua::sipua_get_audio_media(sdp.get())), engine::SDP_SENDRECV);
  EXPECT_EQ(engine::_sdp_hold_call(nullptr), -1);
  EXPECT_EQ(engine::_sdp_off_hold_call(sdp.get(), nullptr), -1);
  EXPECT_EQ(engine::sdp_reinvite_connection(), 0);
}

}  // namespace
