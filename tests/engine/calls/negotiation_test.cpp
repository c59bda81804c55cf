// Codec negotiation of one media line, the direction of a media line, and the rtpmap examination.
// Scenarios: audio by currentCodec (static numbers, G726-32 and iLBC by encoding name whatever number the offer gives
// them) and by the order (peer's order kept, 101 never matching, a last token that keeps its CR LF), first-match and
// all-matches mode; the iLBC switch; payloads without rtpmap having only their static meaning (RFC 3551 §6);
// video by H.264, H.263 and the video order, with the H264 and h263-1998 outputs; outputs that would overflow;
// direction attributes of the media line before the session's (RFC 4566 §6, RFC 3264 §5.1).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/calls/sdp.h"
#include "sipua/sipua.h"
#include "support/sdp_offers.h"

namespace {

using engine::retrive_payload_types;
using sdp_test::offer;
using sdp_test::parse_sdp;

// The last token is read together with its CR LF and so matches nothing. Here that is 101, which
// is never matched anyway. A codec moved to the end would silently drop out, as the "0 8\r\n" case
// shows.
constexpr const char* kDefaultOrder = "0 8 3 97 9 101\r\n";
// In an order, 97 stands for G726-32 and 98 for iLBC, whatever numbers the offer gives them.
constexpr const char* kDefaultOrderWithIlbc = "0 8 3 97 98 9 101\r\n";

// The result is 0 when at least one payload is taken and -1 otherwise. In all-matches mode each
// payload is followed by a blank ("8 0 "), while first-match mode gives the bare number ("0").
// Static payloads offered without an rtpmap add nothing to rtpmaps.
struct negotiation_case {
  const char* name;
  std::string media;
  int codec;
  const char* order;
  bool first_match;
  bool ilbc;
  int result;
  std::string payloads;
  std::string rtpmaps;
};

TEST(NegotiationTest, AudioLineMatchesTheCodecOrTheOrder) {
  // An offered dynamic number is matched through its rtpmap name. With "97 0" and 97 mapped to
  // iLBC, the order's 98 accepts it when the switch is on, giving "97 0 ". With the switch off and
  // the default order, the order's 97 does not accept it, because the name is not G726-32, so "0 "
  // remains.
  const negotiation_case cases[] = {
      {"peer order kept", "m=audio 4000 RTP/AVP 8 0 101\r\n", 0, kDefaultOrder, false, false, 0, "8 0 ", ""},
      {"codec 1", "m=audio 4000 RTP/AVP 8 0 101\r\n", 1, kDefaultOrder, false, false, 0, "0 ", ""},
      {"codec 1 first match", "m=audio 4000 RTP/AVP 8 0 101\r\n", 1, kDefaultOrder, true, false, 0, "0", ""},
      {"nothing fits", "m=audio 4000 RTP/AVP 18\r\n", 0, kDefaultOrder, false, false, -1, "", ""},
      {"codec 7 picks 9", "m=audio 4000 RTP/AVP 97 9\r\na=rtpmap:97 G726-32/8000\r\na=rtpmap:9 G722/8000\r\n", 7,
       kDefaultOrder, false, false, 0, "9 ", ""},
      {"first match iLBC by order",
       "m=audio 4000 RTP/AVP 98 0 101\r\na=rtpmap:98 iLBC/8000\r\na=rtpmap:101 telephone-event/8000\r\n", 0,
       "0 98 101\r\n", true, true, 0, "98", "a=rtpmap:98 iLBC/8000\r\n"},
      {"iLBC off skips 98 in the order", "m=audio 4000 RTP/AVP 98 0 101\r\na=rtpmap:98 iLBC/8000\r\n", 0,
       "0 98 101\r\n", true, false, 0, "0", ""},
      {"iLBC as 97, switch on", "m=audio 4000 RTP/AVP 97 0\r\na=rtpmap:97 iLBC/8000\r\n", 0, kDefaultOrderWithIlbc,
       false, true, 0, "97 0 ", "a=rtpmap:97 iLBC/8000\r\n"},
      {"iLBC as 97, switch off", "m=audio 4000 RTP/AVP 97 0\r\na=rtpmap:97 iLBC/8000\r\n", 0, kDefaultOrder, false,
       false, 0, "0 ", ""},
      {"iLBC as 97, codec 5", "m=audio 4000 RTP/AVP 0 97\r\na=rtpmap:97 ILBC/8000\r\n", 5, kDefaultOrderWithIlbc, false,
       true, 0, "97 ", "a=rtpmap:97 ILBC/8000\r\n"},
      {"G726-32 as 96, codec 4", "m=audio 4000 RTP/AVP 0 96\r\na=rtpmap:96 G726-32/8000\r\n", 4, kDefaultOrder, false,
       false, 0, "96 ", "a=rtpmap:96 G726-32/8000\r\n"},
      {"G726-32 as 96, order", "m=audio 4000 RTP/AVP 96 0\r\na=rtpmap:96 g726-32/8000\r\n", 0, kDefaultOrder, false,
       false, 0, "96 0 ", "a=rtpmap:96 g726-32/8000\r\n"},
      {"97 naming another codec", "m=audio 4000 RTP/AVP 97 8\r\na=rtpmap:97 speex/8000\r\n", 0, kDefaultOrder, false,
       false, 0, "8 ", ""},
      {"97 packed AAL2 is another codec", "m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 AAL2-G726-32/8000\r\n", 4,
       kDefaultOrder, false, false, -1, "", ""},
      {"payload without rtpmap is static only", "m=audio 4000 RTP/AVP 0 98\r\na=rtpmap:98 iLBC/8000\r\n", 5,
       kDefaultOrderWithIlbc, false, true, 0, "98 ", "a=rtpmap:98 iLBC/8000\r\n"},
      {"dynamic payload without rtpmap", "m=audio 4000 RTP/AVP 97 3\r\n", 0, kDefaultOrder, false, false, 0, "3 ", ""},
      {"last token keeps its line end", "m=audio 4000 RTP/AVP 0 8\r\n", 0, "0 8\r\n", false, false, 0, "0 ", ""},
      {"101 never matches", "m=audio 4000 RTP/AVP 101\r\n", 0, "101 0 101\r\n", false, false, -1, "", ""},
      {"no order", "m=audio 4000 RTP/AVP 0\r\n", 0, nullptr, false, false, -1, "", ""},
  };
  for (const negotiation_case& c : cases) {
    SCOPED_TRACE(c.name);
    sdp_test::CodecSettings settings(c.codec, 0, c.ilbc);
    auto sdp = parse_sdp(offer(c.media));
    ASSERT_NE(sdp, nullptr);
    // Both outputs start with old text, so the cases that return -1 also prove that the function
    // empties them.
    char payloads[engine::kPayloadTextSize] = "stale";
    char rtpmaps[engine::kRtpmapTextSize] = "stale";
    // The fifth argument 0 selects audio, where the two video outputs may be null.
    EXPECT_EQ(retrive_payload_types(sipua::sipua_get_audio_media(sdp.get()), payloads, rtpmaps, c.first_match, 0,
                                    nullptr, nullptr, c.order, nullptr),
              c.result);
    EXPECT_EQ(std::string(payloads), c.payloads);
    EXPECT_EQ(std::string(rtpmaps), c.rtpmaps);
  }
}

TEST(NegotiationTest, VideoLineMatchesH264H263OrTheVideoOrder) {
  // The last two fields are the H264 and h263-1998 numbers found in the offer, whichever codec is
  // chosen. Without such a payload they read 0 and -1.
  struct video_case {
    const char* name;
    std::string media;
    int video_codec;
    const char* video_order;
    bool first_match;
    int result;
    std::string payloads;
    std::string rtpmaps;
    int h264;
    int h263_1998;
  };
  // The order's 125 stands for H264 under any offered number, so 96 is taken through its rtpmap.
  // 34 needs none. With "34 125 \r\n" the result is "96 34 ", the peer's sequence and not the
  // order's. The blank before the CR LF keeps 125 a clean token.
  const std::string h264_and_h263 = "m=video 5000 RTP/AVP 96 34\r\na=rtpmap:96 H264/90000\r\n";
  const video_case cases[] = {
      {"H.264", h264_and_h263, 2, "34 125 \r\n", false, 0, "96 ", "a=rtpmap:96 H264/90000\r\n", 96, -1},
      {"H.263", h264_and_h263, 1, "34 125 \r\n", true, 0, "34", "", 96, -1},
      {"order", h264_and_h263, 0, "34 125 \r\n", false, 0, "96 34 ", "a=rtpmap:96 H264/90000\r\n", 96, -1},
      {"order first match", h264_and_h263, 0, "34 125 \r\n", true, 0, "96", "a=rtpmap:96 H264/90000\r\n", 96, -1},
      {"empty order", h264_and_h263, 0, "\r\n", false, -1, "", "", 96, -1},
      {"no order", h264_and_h263, 0, nullptr, false, -1, "", "", 96, -1},
      {"second H264 left out", "m=video 5000 RTP/AVP 97 96\r\na=rtpmap:97 h264/90000\r\na=rtpmap:96 H264/90000\r\n", 0,
       "125 \r\n", false, 0, "97 ", "a=rtpmap:97 h264/90000\r\n", 97, -1},
      {"h263-1998 reported", "m=video 5000 RTP/AVP 115 34\r\na=rtpmap:115 H263-1998/90000\r\n", 1, nullptr, false, 0,
       "34 ", "", 0, 115},
      {"H.264 asked, none offered", "m=video 5000 RTP/AVP 34\r\n", 2, nullptr, false, -1, "", "", 0, -1},
  };
  for (const video_case& c : cases) {
    SCOPED_TRACE(c.name);
    sdp_test::CodecSettings settings(0, c.video_codec);
    auto sdp = parse_sdp(offer(c.media));
    ASSERT_NE(sdp, nullptr);
    // The buffers are left unset, yet they are read after failing calls too, so the function must
    // terminate both texts even when it returns -1.
    char payloads[engine::kPayloadTextSize];
    char rtpmaps[engine::kRtpmapTextSize];
    // No case expects -7, so a call that leaves this output unwritten is noticed.
    int h264 = -7;
    int h263_1998 = -1;
    EXPECT_EQ(retrive_payload_types(sipua::sipua_get_video_media(sdp.get()), payloads, rtpmaps, c.first_match, 1, &h264,
                                    &h263_1998, kDefaultOrder, c.video_order),
              c.result);
    EXPECT_EQ(std::string(payloads), c.payloads);
    EXPECT_EQ(std::string(rtpmaps), c.rtpmaps);
    EXPECT_EQ(h264, c.h264);
    EXPECT_EQ(h263_1998, c.h263_1998);
  }
}

// Every listed payload must come with its whole rtpmap line; what does not fit is left out, never cut.
TEST(NegotiationTest, PayloadsThatDoNotFitTheOutputsAreLeftOutWhole) {
  // Both codec settings are 0, so the order decides and its 97 accepts each G726-32 payload below.
  sdp_test::CodecSettings settings(0, 0);
  std::string many = "m=audio 4000 RTP/AVP";
  std::string maps;
  // This gives 31 payloads, 96 to 126, each with an rtpmap. 101 is taken as well, because it is
  // matched here by its name and not by the order's 101.
  for (int payload = 96; payload < 127; ++payload) {
    many += " " + std::to_string(payload);
    maps += "a=rtpmap:" + std::to_string(payload) + " G726-32/8000\r\n";
  }
  // Payload 0 needs no rtpmap, so these lengthen the payload text alone. The complete list would
  // take 178 characters: 120 for the dynamic numbers and 58 for the zeros.
  for (int i = 0; i < 29; ++i) many += " 0";
  // One such line takes 327 characters. Three make 981 and fit, while a fourth would make 1308 and
  // does not. So 99 is left out of both outputs, and the 0 after it is still listed because it
  // needs no rtpmap space.
  std::string long_value = "a=rtpmap:96 G726-32/8000/" + std::string(300, 'x') + "\r\n";
  struct bound_case {
    std::string media;
    std::string first_payloads;
    std::size_t rtpmap_lines;
  };
  const bound_case cases[] = {
      {many + "\r\n" + maps, "96 97 98 ", 31},
      {"m=audio 4000 RTP/AVP 96 97 98 99 0\r\n" + long_value + "a=rtpmap:97 G726-32/8000/" + std::string(300, 'y') +
           "\r\na=rtpmap:98 G726-32/8000/" + std::string(300, 'z') + "\r\na=rtpmap:99 G726-32/8000/" +
           std::string(300, 'w') + "\r\n",
       "96 97 98 0 ", 3},
  };
  for (const bound_case& c : cases) {
    auto sdp = parse_sdp(offer(c.media));
    ASSERT_NE(sdp, nullptr);
    char payloads[engine::kPayloadTextSize];
    char rtpmaps[engine::kRtpmapTextSize];
    ASSERT_EQ(retrive_payload_types(sipua::sipua_get_audio_media(sdp.get()), payloads, rtpmaps, 0, 0, nullptr, nullptr,
                                    kDefaultOrder, nullptr),
              0);
    std::string listed(payloads);
    EXPECT_LT(listed.size(), engine::kPayloadTextSize);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(listed.rfind(c.first_payloads, 0), 0u) << listed;
    std::string lines(rtpmaps);
    std::size_t count = 0;
    for (std::size_t at = lines.find("a=rtpmap:"); at != std::string::npos; at = lines.find("a=rtpmap:", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, c.rtpmap_lines);
    // The walk relies on the blank that all-matches mode puts after each payload, the last one
    // included. For "96 97 " the position goes 0, 3, 6 and stops at the size.
    for (std::size_t at = 0; at < listed.size();) {
      std::size_t blank = listed.find(' ', at);
      std::string payload = listed.substr(at, blank - at);
      // The blank after the number keeps a shorter number from matching the start of a longer one.
      if (payload != "0") EXPECT_NE(lines.find("a=rtpmap:" + payload + " "), std::string::npos) << payload;
      at = blank + 1;
    }
  }
}

// The H264 output is reset from 5 to 0 even though the call fails for lack of a media line. A
// missing payload output fails too, with a media line that would otherwise match.
TEST(NegotiationTest, MissingMediaLineOrOutputFails) {
  char payloads[engine::kPayloadTextSize];
  int h264 = 5;
  EXPECT_EQ(retrive_payload_types(nullptr, payloads, nullptr, 0, 1, &h264, nullptr, kDefaultOrder, nullptr), -1);
  EXPECT_EQ(h264, 0);
  auto sdp = parse_sdp(offer("m=audio 4000 RTP/AVP 0\r\n"));
  EXPECT_EQ(retrive_payload_types(sipua::sipua_get_audio_media(sdp.get()), nullptr, nullptr, 0, 0, nullptr, nullptr,
                                  kDefaultOrder, nullptr),
            -1);
}

TEST(NegotiationTest, DirectionComesFromTheMediaLineThenTheSession) {
  struct direction_case {
    std::string session_attributes;
    std::string media_attributes;
    int direction;
  };
  // The first direction attribute of a level wins: recvonly before sendonly gives recvonly.
  // Attributes such as ptime or rtpmap do not count, so the session's direction still applies
  // after them. With none on either level the result is sendrecv.
  const direction_case cases[] = {
      {"", "", engine::SDP_SENDRECV},
      {"", "a=sendonly\r\n", engine::SDP_SENDONLY},
      {"", "a=rtpmap:0 PCMU/8000\r\na=recvonly\r\na=sendonly\r\n", engine::SDP_RECVONLY},
      {"", "a=inactive\r\n", engine::SDP_INACTIVE},
      {"a=sendonly\r\n", "a=sendrecv\r\n", engine::SDP_SENDRECV},
      {"a=sendonly\r\n", "", engine::SDP_SENDONLY},
      {"a=recvonly\r\n", "a=ptime:20\r\n", engine::SDP_RECVONLY},
      {"a=inactive\r\n", "", engine::SDP_INACTIVE},
      {"a=sendrecv\r\na=sendonly\r\n", "", engine::SDP_SENDRECV},
      {"a=tool:x\r\n", "", engine::SDP_SENDRECV},
  };
  for (const direction_case& c : cases) {
    // The text is built here because session attributes must stand before the m= line; after it
    // they would belong to the media.
    auto sdp = parse_sdp("v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" +
                         c.session_attributes + "m=audio 4000 RTP/AVP 0\r\n" + c.media_attributes);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(engine::_sdp_analyse_attribute(sdp.get(), sipua::sipua_get_audio_media(sdp.get())), c.direction)
        << c.session_attributes << "|" << c.media_attributes;
  }
  EXPECT_EQ(engine::_sdp_analyse_attribute(nullptr, nullptr), engine::SDP_SENDRECV);
}

TEST(NegotiationTest, ExamineAttributesAppendsAMatchingRtpmapLine) {
  auto sdp = parse_sdp(offer("m=audio 4000 RTP/AVP 97\r\na=rtpmap:97 iLBC/8000\r\na=fmtp:97 mode=30\r\n"));
  ASSERT_NE(sdp, nullptr);
  sdp_media_t* media = sipua::sipua_get_audio_media(sdp.get());
  // The list keeps the order of the a= lines, so index 0 is the rtpmap and 1 the fmtp. Both
  // pointers belong to the parsed description and must not outlive it.
  auto* rtpmap = static_cast<sdp_attribute_t*>(osip_list_get(&media->a_attributes, 0));
  auto* fmtp = static_cast<sdp_attribute_t*>(osip_list_get(&media->a_attributes, 1));
  // The text already present shows that a match is appended and nothing is overwritten.
  char output[64] = "x\r\n";
  // The name is compared without regard to case, but the line is written with the offer's
  // spelling.
  EXPECT_EQ(engine::examine_attributes(rtpmap, "ILBC", output, sizeof output), 0);
  EXPECT_STREQ(output, "x\r\na=rtpmap:97 iLBC/8000\r\n");
  EXPECT_EQ(engine::examine_attributes(rtpmap, "G726-32", output, sizeof output), -1);
  // The fmtp value does contain "mode", so it is refused for not being an rtpmap.
  EXPECT_EQ(engine::examine_attributes(fmtp, "mode", output, sizeof output), -1);
  EXPECT_EQ(engine::examine_attributes(nullptr, "ilbc", output, sizeof output), -1);
  EXPECT_EQ(engine::examine_attributes(rtpmap, nullptr, output, sizeof output), -1);
  // The line takes 23 characters and a terminator, more than 16, so nothing is written, not even a
  // part.
  char small[16] = "";
  EXPECT_EQ(engine::examine_attributes(rtpmap, "ilbc", small, sizeof small), -1);
  EXPECT_STREQ(small, "");
  // The refused calls in between must have left the earlier output as it was.
  EXPECT_STREQ(output, "x\r\na=rtpmap:97 iLBC/8000\r\n");
}

}  // namespace
