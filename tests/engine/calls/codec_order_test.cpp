// Codec order texts and the codec part of an offer.
// Scenarios: the audio order text of an account's codes (each code, unknown codes, empty order, iLBC switch on and
// off); the video order text; InsertCodecSpecIntoBuffer for codec 0 (given and default order) and every codec code,
// both direction flags, iLBC on and off; a buffer that is nearly full stays terminated within its size.
#include "engine/calls/codec_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/sdp_offers.h"

namespace {

using engine::CodecForOrder;
using engine::getVideoCodecOrder;
using engine::InsertCodecSpecIntoBuffer;

// Codes are the account's own numbers, not RTP payloads: 4 gives 97, 5 gives 98 and 7 gives 9. The
// text keeps the order of the codes and closes with 101 even when no code is usable.
TEST(CodecOrderTest, AudioOrderTextListsThePayloadsOfTheCodesThen101) {
  struct order_case {
    std::vector<int> codes;
    bool ilbc;
    std::string text;
  };
  // A skipped code leaves no gap or extra blank: {6, 0, 42, 2} gives "8 101", and code 5 with iLBC
  // off leaves just "101".
  const order_case cases[] = {
      {{1, 2, 3, 4, 5, 7}, true, "0 8 3 97 98 9 101\r\n"},
      {{1, 2, 3, 4, 5, 7}, false, "0 8 3 97 9 101\r\n"},
      {{7, 5, 1}, true, "9 98 0 101\r\n"},
      {{5}, false, "101\r\n"},
      {{6, 0, 42, 2}, true, "8 101\r\n"},
      {{}, true, "101\r\n"},
  };
  for (const order_case& c : cases) {
    sdp_test::CodecSettings settings(0, 0, c.ilbc);
    EXPECT_EQ(CodecForOrder(c.codes), c.text) << c.text;
  }
  // The default order takes no arguments, so the iLBC switch reaches it through these settings;
  // with it off, 98 drops out between 97 and 9.
  sdp_test::CodecSettings off(0, 0, false);
  EXPECT_EQ(engine::default_audio_codec_order(), "0 8 3 97 9 101\r\n");
}

// Unlike the audio text, a blank stays before the line end and no 101 is added, so unknown codes
// give a bare line end. Code 2 stands for whatever H.264 payload the caller passes, here 125 or
// 99.
TEST(CodecOrderTest, VideoOrderTextListsH263AndTheH264PayloadEachWithABlank) {
  const std::vector<int> both{1, 2};
  const std::vector<int> h264_first{2, 1};
  const std::vector<int> unknown{3, 0};
  EXPECT_EQ(getVideoCodecOrder(both, 125), "34 125 \r\n");
  EXPECT_EQ(getVideoCodecOrder(h264_first, 99), "99 34 \r\n");
  EXPECT_EQ(getVideoCodecOrder(unknown, 125), "\r\n");
  EXPECT_EQ(engine::default_video_codec_order(125), "34 125 \r\n");
}

// The media line is left open after its blank, because the payload list is appended straight to
// it.
constexpr const char* kLineStart = "m=audio 10500 RTP/AVP ";
constexpr const char* kTail = "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\n";
// The rtpmap lines keep this sequence whatever the order text says.
constexpr const char* kAllRtpmapsWithIlbc =
    "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:3 GSM/8000\r\na=rtpmap:97 G726-32/8000\r\n"
    "a=rtpmap:98 iLBC/8000\r\na=rtpmap:9 G722/8000\r\n";
constexpr const char* kAllRtpmaps =
    "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:3 GSM/8000\r\na=rtpmap:97 G726-32/8000\r\n"
    "a=rtpmap:9 G722/8000\r\n";

TEST(CodecOrderTest, CodecPartFollowsCurrentCodecOrTheOrder) {
  struct insert_case {
    int codec;
    const char* order;  // null: the default order
    int sendrecv;
    bool ilbc;
    std::string appended;
  };
  const std::string tail_recv = std::string(kTail) + "a=sendrecv\r\n";
  const std::string tail_send = std::string(kTail) + "a=sendonly\r\n";
  // A usable codec code wins over a given order: 7 with "0 8 101" offers just 9 and 101. When the
  // order is followed, it shapes the payload list alone, so "8 0 101" still brings the rtpmap
  // lines of 3, 97 and 9.
  const insert_case cases[] = {
      {1, nullptr, 1, false, "0 101\r\na=rtpmap:0 PCMU/8000\r\n" + tail_recv},
      {2, nullptr, 0, false, "8 101\r\na=rtpmap:8 PCMA/8000\r\n" + tail_send},
      {3, nullptr, 1, false, "3 101\r\na=rtpmap:3 GSM/8000\r\n" + tail_recv},
      {4, nullptr, 1, false, "97 101\r\na=rtpmap:97 G726-32/8000\r\n" + tail_recv},
      {5, nullptr, 1, true, "98 101\r\na=rtpmap:98 iLBC/8000\r\n" + tail_recv},
      {7, "0 8 101\r\n", 0, false, "9 101\r\na=rtpmap:9 G722/8000\r\n" + tail_send},
      {0, "8 0 101\r\n", 1, false, "8 0 101\r\n" + std::string(kAllRtpmaps) + tail_recv},
      {0, nullptr, 0, false, "0 8 3 97 9 101\r\n" + std::string(kAllRtpmaps) + tail_send},
      {0, nullptr, 1, true, "0 8 3 97 98 9 101\r\n" + std::string(kAllRtpmapsWithIlbc) + tail_recv},
      // iLBC chosen while it is off: the order is followed, and 98 is nowhere.
      {5, nullptr, 1, false, "0 8 3 97 9 101\r\n" + std::string(kAllRtpmaps) + tail_recv},
      {6, "3 101\r\n", 1, false, "3 101\r\n" + std::string(kAllRtpmaps) + tail_recv},
  };
  for (const insert_case& c : cases) {
    sdp_test::CodecSettings settings(c.codec, 0, c.ilbc);
    char buffer[engine::kSdpTextSize];
    std::strcpy(buffer, kLineStart);
    InsertCodecSpecIntoBuffer(buffer, c.order, c.sendrecv);
    EXPECT_EQ(std::string(buffer), kLineStart + c.appended) << "codec " << c.codec;
  }
}

// No size is passed, so the limit has to be kSdpTextSize itself. The filler leaves room for 39
// characters and the terminator, far less than the codec part needs; the 16 guard bytes behind
// show any write past the end.
TEST(CodecOrderTest, CodecPartIntoANearlyFullBufferStopsAtItsEnd) {
  sdp_test::CodecSettings settings(0, 0);
  char guarded[engine::kSdpTextSize + 16];
  std::memset(guarded, 'G', sizeof guarded);
  std::memset(guarded, 'x', engine::kSdpTextSize - 40);
  guarded[engine::kSdpTextSize - 40] = '\0';
  InsertCodecSpecIntoBuffer(guarded, nullptr, 1);
  // This exact length shows that the text was cut at the last usable character, not dropped whole.
  EXPECT_EQ(std::strlen(guarded), engine::kSdpTextSize - 1);
  for (std::size_t i = engine::kSdpTextSize; i < sizeof guarded; ++i) EXPECT_EQ(guarded[i], 'G');
}

}  // namespace
