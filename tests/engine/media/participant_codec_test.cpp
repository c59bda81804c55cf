// The codec layer as the mixer uses it, one codec per participant:
// - the format follows the negotiated payload type and rtpmap (static types by number, iLBC and G726-32 by name);
// - an iLBC call keeps 30 ms frames beside a GSM call's 20 ms;
// - received payloads are length-checked per codec and dropped, never decoded past their end or the output;
// - fixed-frame codecs send a frame of silence for an empty frame, the others send nothing;
// - two participants with one codec encoding different tones at once each come out with their own tone only.
#include "engine/media/codec/participant_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/codec_stream.h"
#include "support/signals.h"

namespace media {
namespace {

using media_test::codec_for;

TEST(ParticipantCodecTest, FormatFollowsTheNegotiatedPayloadAndRtpmap) {
  struct Case {
    int payload_type;
    const char* rtpmap;
    AudioCodec codec;
    int frame_bytes;
    int interval_ms;
    double rtcp_bandwidth;
  };
  const Case cases[] = {
      {0, "", AudioCodec::kPcmu, 320, 20, 8000.0},
      {8, "a=rtpmap:8 PCMA/8000\r\n", AudioCodec::kPcma, 320, 20, 8000.0},
      {3, "", AudioCodec::kGsm, 320, 20, 1666.0},
      {9, "a=rtpmap:9 G722/8000\r\n", AudioCodec::kG722, 320, 20, 8000.0},
      {97, "a=rtpmap:97 G726-32/8000\r\n", AudioCodec::kG726_32, 320, 20, 4096.0},
      {96, "a=rtpmap:96 g726-32/8000\r\n", AudioCodec::kG726_32, 320, 20, 4096.0},
      {98, "a=rtpmap:98 iLBC/8000\r\n", AudioCodec::kIlbc, 480, 30, 1666.0},
      {102, "a=rtpmap:102 ILBC/8000\r\n", AudioCodec::kIlbc, 480, 30, 1666.0},
      {97, "", AudioCodec::kG726_32, 320, 20, 8000.0},
  };
  for (const Case& c : cases) {
    const AudioFormat format = audio_format_for(c.payload_type, c.rtpmap);
    EXPECT_EQ(format.codec, c.codec) << c.payload_type << " " << c.rtpmap;
    EXPECT_EQ(format.payload_type, c.payload_type);
    EXPECT_EQ(format.frame_bytes, c.frame_bytes) << c.payload_type;
    EXPECT_EQ(format.interval_ms, c.interval_ms) << c.payload_type;
    EXPECT_EQ(format.timestamp_step(), c.frame_bytes / 2) << c.payload_type;
    EXPECT_DOUBLE_EQ(format.rtcp_bandwidth, c.rtcp_bandwidth) << c.payload_type;
  }
}

TEST(ParticipantCodecTest, IlbcCallKeepsItsFrameBesideAGsmCall) {
  auto gsm = codec_for(3);
  auto ilbc = codec_for(98, "a=rtpmap:98 iLBC/8000\r\n");
  auto later_gsm = codec_for(3);
  EXPECT_EQ(gsm->format().frame_bytes, 320);
  EXPECT_EQ(ilbc->format().frame_bytes, 480);
  EXPECT_EQ(later_gsm->format().frame_bytes, 320);
  EXPECT_EQ(ilbc->format().timestamp_step(), 240);
  EXPECT_EQ(gsm->format().timestamp_step(), 160);
}

TEST(ParticipantCodecTest, PayloadsOfTheWrongLengthAreDropped) {
  struct Case {
    int payload_type;
    const char* rtpmap;
    std::size_t payload_bytes;
    std::size_t pcm_capacity;
    std::size_t samples;
  };
  const Case cases[] = {
      {3, "", 33, 1024, 160}, {3, "", 66, 1024, 320},  {3, "", 32, 1024, 0},    {3, "", 34, 1024, 0},
      {3, "", 0, 1024, 0},    {3, "", 66, 200, 0},     {97, "", 80, 1024, 160}, {97, "", 81, 1024, 162},
      {97, "", 80, 100, 0},   {97, "", 2000, 8192, 0}, {9, "", 160, 1024, 160}, {9, "", 160, 100, 0},
      {9, "", 3000, 8192, 0}, {9, "", 0, 1024, 0},     {0, "", 160, 100, 0},
  };
  for (const Case& c : cases) {
    auto codec = codec_for(c.payload_type, c.rtpmap);
    // GSM frames carry the magic 0xD in their first nibble; the other codecs take any byte.
    std::vector<std::uint8_t> payload(c.payload_bytes, 0xD0);
    std::vector<std::int16_t> pcm(c.pcm_capacity + 16, 0x1234);
    EXPECT_EQ(codec->decode(payload, std::span(pcm).first(c.pcm_capacity)), c.samples)
        << c.payload_type << ": " << c.payload_bytes << " bytes into " << c.pcm_capacity;
    for (std::size_t i = c.pcm_capacity; i < pcm.size(); ++i) {
      ASSERT_EQ(pcm[i], 0x1234) << "written past the output at " << i;
    }
  }
}

TEST(ParticipantCodecTest, GsmFrameWithoutItsMagicIsDropped) {
  auto codec = codec_for(3);
  const std::vector<std::uint8_t> payload(33, 0x00);
  std::vector<std::int16_t> pcm(160);
  EXPECT_EQ(codec->decode(payload, pcm), 0u);
}

TEST(ParticipantCodecTest, EmptyFrameSendsSilenceOnlyWithFixedFrameCodecs) {
  struct Case {
    int payload_type;
    std::size_t bytes;
  };
  const Case cases[] = {{0, 0}, {8, 0}, {9, 0}, {3, 33}, {97, 80}};
  for (const Case& c : cases) {
    auto codec = codec_for(c.payload_type);
    std::vector<std::uint8_t> payload(2560);
    EXPECT_EQ(codec->encode({}, payload), c.bytes) << c.payload_type;
  }
}

TEST(ParticipantCodecTest, FrameThatDoesNotFitThePayloadSendsNothingOrIsCut) {
  struct Case {
    int payload_type;
    std::size_t capacity;
    std::size_t bytes;
  };
  const Case cases[] = {{0, 100, 100}, {9, 100, 100}, {3, 32, 0}, {97, 79, 0}};
  const std::vector<std::int16_t> frame(160, 1000);
  for (const Case& c : cases) {
    auto codec = codec_for(c.payload_type);
    std::vector<std::uint8_t> payload(c.capacity);
    EXPECT_EQ(codec->encode(frame, payload), c.bytes) << c.payload_type;
  }
}

// One 20 ms frame through an encoder and a decoder, the decoded samples appended to `out`.
void through(ParticipantCodec& encoder, ParticipantCodec& decoder, std::span<const std::int16_t> frame,
             std::vector<std::int16_t>& out) {
  std::vector<std::uint8_t> payload(2560);
  std::vector<std::int16_t> pcm(2560);
  const auto bytes = encoder.encode(frame, payload);
  const auto samples = decoder.decode(std::span(payload).first(bytes), pcm);
  out.insert(out.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(samples));
}

void expect_only_its_tone(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& sent, double hz,
                          double other_hz, const std::string& what) {
  ASSERT_EQ(out.size(), sent.size()) << what;
  const auto settled = std::span(out).subspan(800);
  EXPECT_GT(media_test::goertzel_power(settled, hz), 100 * media_test::goertzel_power(settled, other_hz)) << what;
  EXPECT_GT(media_test::aligned_snr_db(sent, out, 400, 800), 10.0) << what;
}

// Participants A and B share a codec type and run interleaved frame by frame; each far end has a codec of its own.
TEST(ParticipantCodecTest, TwoParticipantsWithOneCodecKeepTheirStreamsApart) {
  constexpr double kToneA = 500;
  constexpr double kToneB = 1300;
  const auto tone_a = media_test::tone(kToneA, 1.0);
  const auto tone_b = media_test::tone(kToneB, 1.0);
  for (const int payload_type : {0, 8, 3, 97, 9}) {
    auto ours_a = codec_for(payload_type);
    auto ours_b = codec_for(payload_type);
    auto far_a = codec_for(payload_type);
    auto far_b = codec_for(payload_type);
    std::vector<std::int16_t> sent_a, sent_b, received_a, received_b;
    for (std::size_t start = 0; start + 160 <= tone_a.size(); start += 160) {
      through(*ours_a, *far_a, std::span(tone_a).subspan(start, 160), sent_a);
      through(*ours_b, *far_b, std::span(tone_b).subspan(start, 160), sent_b);
      through(*far_a, *ours_a, std::span(tone_a).subspan(start, 160), received_a);
      through(*far_b, *ours_b, std::span(tone_b).subspan(start, 160), received_b);
    }
    const std::string name = "payload " + std::to_string(payload_type);
    expect_only_its_tone(sent_a, tone_a, kToneA, kToneB, name + " sent to A");
    expect_only_its_tone(sent_b, tone_b, kToneB, kToneA, name + " sent to B");
    expect_only_its_tone(received_a, tone_a, kToneA, kToneB, name + " received from A");
    expect_only_its_tone(received_b, tone_b, kToneB, kToneA, name + " received from B");
  }
}

}  // namespace
}  // namespace media
