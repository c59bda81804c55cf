// SDP answers of the 200 to an incoming INVITE, taken from a real dialog of the running stack on loopback.
// Scenarios (RFC 3264 §6, RFC 4566): the peer's payload order kept and restricted to the account's choice; one
// rtpmap line per payload, the offer's for dynamic payloads whatever number it gives them; no common codec (415 by
// the caller); an INVITE without SDP; a held call's address and direction; one answer line per offer line, port 0
// for video that is not wanted or does not fit; H.264 answers and the video globals; conference ports; the iLBC
// switch; long and many-payload offers staying bounded; offers as baresip 1.0 writes them; default ports step over
// RTP and RTCP ports that another program holds.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <osipparser2/osip_parser.h>
#include <sys/socket.h>

#include <ctime>
#include <string>
#include <vector>

#include "caller_peer.h"
#include "common/unique_fd.h"
#include "engine/calls/calls.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "engine/media/settings/media_settings.h"
#include "event_log.h"
#include "support/sdp_offers.h"
#include "support/sdp_stack_fixture.h"

namespace {

using sdp_test::offer;

constexpr const char* kDefaultOrder = "0 8 3 97 9 101\r\n";
constexpr const char* kDefaultOrderWithIlbc = "0 8 3 97 98 9 101\r\n";
constexpr const char* kVideoOrder = "34 125 \r\n";
constexpr const char* kEvents = "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\n";

struct answer_case {
  const char* name;
  std::string offer;  // empty: an INVITE without body
  int codec = 0;
  int video_codec = 0;
  const char* order = kDefaultOrder;
  bool ilbc = false;
  int hold_state = -1;
  int video_wanted = 0;
  int participants = 0;
  int telephone_event = 1;  // as call_new sets it
  int result = 0;
  // The answer after the session part; "<A>" stands for the audio port, "<V>" for the video port.
  std::string media;
};

class SdpAnswerTest : public sdp_test::SdpStackTest {
 protected:
  // Sends the INVITE, builds our 200 for it and lets sdp_complete_200ok fill it; the body or empty.
  int answer(const answer_case& c, call& record, std::string& body) {
    sipua_test::CallerPeer peer(stack_port());
    sipua_test::EventLog events;
    std::string call_id = "sdp-" + std::to_string(++calls_);
    peer.send({.method = "INVITE",
               .call_id = call_id,
               .extra_headers = c.offer.empty() ? "" : "Content-Type: application/sdp\r\n",
               .body = c.offer});
    EXPECT_TRUE(events.wait_for(sipua::SIPUA_CALL_INVITE));
    const sipua_test::seen_event* invite = events.first(sipua::SIPUA_CALL_INVITE);
    if (invite == nullptr) return 99;
    record.did = invite->did;
    int result = 99;
    locked([&] {
      osip_message_t* message = nullptr;
      ASSERT_EQ(sipua::sipua_call_build_answer(invite->tid, 200, &message), 0);
      result = engine::sdp_complete_200ok(&record, message, c.order, kVideoOrder);
      osip_body_t* sdp = nullptr;
      if (osip_message_get_body(message, 0, &sdp) >= 0) {
        body = sdp->body;
        EXPECT_STREQ(message->content_type->type, "application");
        EXPECT_STREQ(message->content_type->subtype, "sdp");
      }
      osip_message_free(message);
    });
    return result;
  }

  int calls_ = 0;
};

std::string replaced(std::string text, const std::string& mark, int port) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
    text.replace(at, mark.size(), std::to_string(port));
  }
  return text;
}

// The port the clock gave since `before`, or a later pair the engine stepped to because another program (another
// test, run at the same time) held the pair the clock gave.
bool port_of_now(int port, int base, int participants, std::time_t before) {
  constexpr int kPairsSteppedOver = 64;
  for (std::time_t t = before; t <= std::time(nullptr); ++t) {
    const int from_clock = static_cast<int>(t & 0xFFE) + base + 2 * participants;
    if (port >= from_clock && (port - from_clock) % 2 == 0 && (port - from_clock) / 2 < kPairsSteppedOver) return true;
  }
  return false;
}

// The address the stack advertises towards the peer on loopback.
std::string local_address() {
  char address[128];
  sipua::sipua_guess_ip_for_via("bob", AF_INET, address, sizeof address, "127.0.0.1");
  return address;
}

std::size_t media_count(const sdp_message_t* sdp) { return static_cast<std::size_t>(osip_list_size(&sdp->m_medias)); }

TEST_F(SdpAnswerTest, AnswerTextFollowsTheOfferAndTheAccountsChoice) {
  const std::string recv = std::string(kEvents) + "a=sendrecv\r\n";
  const std::string pcmu_pcma = "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n";
  const std::string audio_video =
      "m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n"
      "m=video 5000 RTP/AVP 96 34\r\na=rtpmap:96 H264/90000\r\n";
  const answer_case cases[] = {
      {.name = "peer order, default order",
       .offer = offer("m=audio 4000 RTP/AVP 8 0 101\r\n"),
       .media = "m=audio <A> RTP/AVP 8 0 101\r\n" + pcmu_pcma + recv},
      {.name = "codec 1",
       .offer = offer("m=audio 4000 RTP/AVP 8 0 101\r\n"),
       .codec = 1,
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + recv},
      {.name = "only 18", .offer = offer("m=audio 4000 RTP/AVP 18\r\n"), .result = -1},
      {.name = "no SDP", .offer = "", .result = -2},
      {.name = "held, sendonly offer",
       .offer = offer("m=audio 4000 RTP/AVP 0\r\na=sendonly\r\n"),
       .hold_state = 1,
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + std::string(kEvents) + "a=recvonly\r\n"},
      {.name = "our own hold",
       .offer = offer("m=audio 4000 RTP/AVP 0\r\n"),
       .hold_state = 3,
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + std::string(kEvents) + "a=sendonly\r\n"},
      {.name = "codec 7 over 97 and 9",
       .offer = offer("m=audio 4000 RTP/AVP 97 9\r\na=rtpmap:97 G726-32/8000\r\na=rtpmap:9 G722/8000\r\n"),
       .codec = 7,
       .media = "m=audio <A> RTP/AVP 9 101\r\na=rtpmap:9 G722/8000\r\n" + recv},
      {.name = "second participant",
       .offer = offer("m=audio 4000 RTP/AVP 0\r\n"),
       .participants = 1,
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + recv},
      {.name = "iLBC as 97, switch on",
       .offer = offer("m=audio 4000 RTP/AVP 97 0 101\r\na=rtpmap:97 iLBC/8000\r\n"),
       .order = kDefaultOrderWithIlbc,
       .ilbc = true,
       .media = "m=audio <A> RTP/AVP 97 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:97 iLBC/8000\r\n" + recv},
      {.name = "iLBC as 97, switch off",
       .offer = offer("m=audio 4000 RTP/AVP 97 0 101\r\na=rtpmap:97 iLBC/8000\r\n"),
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + recv},
      {.name = "iLBC only, switch off",
       .offer = offer("m=audio 4000 RTP/AVP 98\r\na=rtpmap:98 iLBC/8000\r\n"),
       .codec = 5,
       .order = "0 98 101\r\n",
       .result = -1},
      {.name = "G726-32 as 96",
       .offer = offer("m=audio 4000 RTP/AVP 96 101\r\na=rtpmap:96 G726-32/8000\r\n"),
       .media = "m=audio <A> RTP/AVP 96 101\r\na=rtpmap:96 G726-32/8000\r\n" + recv},
      {.name = "97 naming another codec",
       .offer = offer("m=audio 4000 RTP/AVP 97 8\r\na=rtpmap:97 speex/8000\r\n"),
       .media = "m=audio <A> RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\n" + recv},
      {.name = "0 without rtpmap, codec 5",
       .offer = offer("m=audio 4000 RTP/AVP 0 98\r\na=rtpmap:98 iLBC/8000\r\n"),
       .codec = 5,
       .order = kDefaultOrderWithIlbc,
       .ilbc = true,
       .media = "m=audio <A> RTP/AVP 98 101\r\na=rtpmap:98 iLBC/8000\r\n" + recv},
      {.name = "video not wanted",
       .offer = offer(audio_video),
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + recv + "m=video 0 RTP/AVP 96\r\n"},
      {.name = "video wanted, H.264",
       .offer = offer(audio_video),
       .video_codec = 2,
       .video_wanted = 1,
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + recv +
                "m=video <V> RTP/AVP 96 \r\na=rtpmap:96 H264/90000\r\na=fmtp:96 max-br=90000; max-mbps=19800\r\n"
                "a=packetization-mode=1\r\na=sendrecv\r\n"},
      {.name = "video wanted, by order",
       .offer = offer(audio_video),
       .video_wanted = 1,
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + recv +
                "m=video <V> RTP/AVP 96 34 \r\na=rtpmap:96 H264/90000\r\na=fmtp:34 QCIF=1; CIF=1; 4CIF=1; VGA=1\r\n"
                "a=fmtp:96 max-br=90000; max-mbps=19800\r\na=packetization-mode=1\r\na=sendrecv\r\n"},
      {.name = "video wanted, unfit",
       .offer = offer("m=audio 4000 RTP/AVP 0\r\nm=video 5000 RTP/AVP 34\r\n"),
       .video_codec = 2,
       .video_wanted = 1,
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + recv + "m=video 0 RTP/AVP 34\r\n"},
      {.name = "other media",
       .offer = offer("m=audio 4000 RTP/AVP 0\r\nm=application 6000 udp wb\r\n"),
       .media = "m=audio <A> RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n" + recv + "m=application 0 udp wb\r\n"},
      {.name = "no media lines", .offer = offer(""), .media = recv},
      {.name = "without telephone events",
       .offer = offer("m=audio 4000 RTP/AVP 8 0 101\r\n"),
       .telephone_event = 0,
       .media = "m=audio <A> RTP/AVP 8 0\r\n" + pcmu_pcma + "a=sendrecv\r\n"},
      {.name = "without telephone events, held",
       .offer = offer("m=audio 4000 RTP/AVP 0 8 101\r\n"),
       .hold_state = 3,
       .telephone_event = 0,
       .media = "m=audio <A> RTP/AVP 0 8\r\n" + pcmu_pcma + "a=sendonly\r\n"},
      {.name = "without telephone events, no media lines",
       .offer = offer(""),
       .telephone_event = 0,
       .media = "a=sendrecv\r\n"},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.name);
    sdp_test::CodecSettings settings(c.codec, c.video_codec, c.ilbc);
    participant_count = c.participants;
    call record{};
    record.telephone_event = c.telephone_event;
    record.hold_state = c.hold_state;
    record.video_wanted = c.video_wanted;
    std::time_t before = std::time(nullptr);
    std::string body;
    ASSERT_EQ(answer(c, record, body), c.result);
    if (c.result != 0) {
      EXPECT_EQ(body, "");
      EXPECT_EQ(record.sdp_session_id, 0);
      continue;
    }
    EXPECT_TRUE(port_of_now(record.media_audio_port, 10500, c.participants, before)) << record.media_audio_port;
    EXPECT_GE(record.sdp_session_id, before);
    EXPECT_EQ(record.sdp_version, record.sdp_session_id + 1);
    const std::string address = c.hold_state == engine::kHoldSent ? "0.0.0.0" : local_address();
    std::string expected = "v=0\r\no=Tavrinolex " + std::to_string(record.sdp_session_id) + " " +
                           std::to_string(record.sdp_version) + " IN IP4 " + address +
                           "\r\ns=conversation\r\nc=IN IP4 " + address + "\r\nt=0 0\r\n" +
                           replaced(replaced(c.media, "<A>", record.media_audio_port), "<V>", record.media_video_port);
    EXPECT_EQ(body, expected);
    auto parsed = sdp_test::parse_sdp(body);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(media_count(parsed.get()), media_count(sdp_test::parse_sdp(c.offer).get()));
  }
}

TEST_F(SdpAnswerTest, AnsweredVideoSetsItsPortsAndTheVideoCodecs) {
  sdp_test::CodecSettings settings(0, 0);
  answer_case c{.offer = offer("m=audio 4000 RTP/AVP 0\r\nm=video 5000 RTP/AVP 34\r\n")};
  call record{};
  record.video_wanted = 1;
  participant_count = 2;
  std::time_t before = std::time(nullptr);
  std::string body;
  ASSERT_EQ(answer(c, record, body), 0);
  EXPECT_TRUE(port_of_now(record.media_video_port, 11500, 2, before));
  EXPECT_EQ(record.local_video_port, record.media_video_port);
  EXPECT_EQ(sessionVideoCodec, 1);
  EXPECT_EQ(currentVideoCodec, 1);
  EXPECT_NE(body.find("m=video " + std::to_string(record.media_video_port) + " RTP/AVP 34 \r\n"), std::string::npos);
}

// What baresip 1.0 offers with its g711, g722 and gsm modules.
TEST_F(SdpAnswerTest, BaresipOffersGetAnAnswerWithItsOwnPayloads) {
  sdp_test::CodecSettings settings(0, 0);
  const std::string baresip =
      "v=0\r\no=- 2890844526 2890844526 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 10002 RTP/AVP 9 0 8 3 101\r\nb=AS:64\r\na=rtpmap:9 G722/8000\r\na=rtpmap:0 PCMU/8000\r\n"
      "a=rtpmap:8 PCMA/8000\r\na=rtpmap:3 GSM/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n"
      "a=sendrecv\r\na=label:1\r\na=ssrc:1234 cname:x\r\na=rtcp-rsize\r\na=ptime:20\r\n";
  call record{};
  record.telephone_event = 1;
  std::string body;
  ASSERT_EQ(answer({.offer = baresip}, record, body), 0);
  EXPECT_NE(
      body.find("m=audio " + std::to_string(record.media_audio_port) +
                " RTP/AVP 9 0 8 3 101\r\n"
                "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:3 GSM/8000\r\na=rtpmap:9 G722/8000\r\n"),
      std::string::npos)
      << body;
}

TEST_F(SdpAnswerTest, OffersWithManyPayloadsAndLongRtpmapsStayBounded) {
  sdp_test::CodecSettings settings(0, 0);
  std::string media = "m=audio 4000 RTP/AVP";
  std::string maps;
  for (int payload = 96; payload < 127; ++payload) {
    media += " " + std::to_string(payload);
    std::size_t padding = payload < 100 ? 300 : 0;
    maps += "a=rtpmap:" + std::to_string(payload) + " G726-32/8000/" + std::string(padding, 'x') + "\r\n";
  }
  for (int i = 0; i < 29; ++i) media += " 8";
  call record{};
  std::string body;
  ASSERT_EQ(answer({.offer = offer(media + "\r\n" + maps)}, record, body), 0);
  auto parsed = sdp_test::parse_sdp(body);
  ASSERT_NE(parsed, nullptr);
  sdp_media_t* audio = sipua::sipua_get_audio_media(parsed.get());
  ASSERT_NE(audio, nullptr);
  // Three long rtpmaps fill most of the 1024 bytes; the fourth is left out, short ones follow, then 8 and 101.
  EXPECT_EQ(body.find("a=rtpmap:99 "), std::string::npos);
  EXPECT_NE(body.find("a=rtpmap:98 "), std::string::npos);
  EXPECT_GT(osip_list_size(&audio->m_payloads), 4);
  EXPECT_LT(body.size(), engine::kSdpTextSize);
}

TEST_F(SdpAnswerTest, MissingRecordOrMessageFails) {
  osip_message_t* message = nullptr;
  ASSERT_EQ(osip_message_init(&message), 0);
  EXPECT_EQ(engine::sdp_complete_200ok(nullptr, message, kDefaultOrder, kVideoOrder), -1);
  call record{};
  EXPECT_EQ(engine::sdp_complete_200ok(&record, nullptr, kDefaultOrder, kVideoOrder), -1);
  record.did = 12345;
  locked([&] { EXPECT_EQ(engine::sdp_complete_200ok(&record, message, kDefaultOrder, kVideoOrder), -2); });
  EXPECT_EQ(osip_list_size(&message->bodies), 0);
  osip_message_free(message);
}

// A UDP socket bound to the port on every address, as another program holding it; invalid when it is taken.
tvx::UniqueFd held_port(int port) {
  tvx::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) socket.reset();
  return socket;
}

TEST(DefaultPorts, StepOverPairsThatAnotherProgramHolds) {
  const struct {
    const char* name;
    int (*chosen)();
    int base;
  } cases[] = {{"audio", engine::default_audio_port, 10500}, {"video", engine::default_video_port, 11500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int first = static_cast<int>(std::time(nullptr) & 0xFFE) + c.base;
    // The pair of this second, and the RTCP port of the next pair (which the formula gives two seconds later), so
    // that the pair after them is the first free one whichever of the two seconds the choice falls in.
    // A port that cannot be bound is held by another program already (a call of a test beside this one), which
    // is as good for the choice.
    std::vector<tvx::UniqueFd> held;
    for (int port : {first, first + 1, first + 3}) held.push_back(held_port(port));
    // A pair above them may be another program's too (a call of a test beside this one), so only the first two are
    // known to be passed over.
    const int chosen = c.chosen();
    EXPECT_GE(chosen, first + 4);
    EXPECT_EQ(chosen % 2, 0) << chosen;
  }
}

}  // namespace
