// iLBC 30 ms decoding with FFmpeg's own decoder, and the switch that keeps iLBC out of offers:
// - no encoder is built: the switch says so and a participant with iLBC sends nothing;
// - 50-byte frames decode to 240 samples each, exactly as the ffmpeg program decodes the same frames;
// - a truncated, over-long or empty payload is dropped.
#include "engine/media/codec/ilbc_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/codec_stream.h"
#include "support/ffmpeg_tool.h"

namespace media {
namespace {

constexpr const char* kRtpmap = "a=rtpmap:98 iLBC/8000\r\n";

// Frames with every bit pattern the decoder may meet: it decodes any 50 bytes.
std::vector<std::uint8_t> frames(std::size_t count) {
  std::mt19937 random(98);
  std::vector<std::uint8_t> bytes(count * kIlbcFrameBytes);
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

TEST(IlbcCodecTest, NoEncoderSoNothingIsSentAndNothingOffered) {
  EXPECT_FALSE(kIlbcAvailable);
  auto codec = media_test::codec_for(98, kRtpmap);
  const std::vector<std::int16_t> frame(240, 1000);
  std::vector<std::uint8_t> payload(2560);
  EXPECT_EQ(codec->encode(frame, payload), 0u);
}

TEST(IlbcCodecTest, FramesDecodeTo240SamplesAsFfmpegDecodesThem) {
  constexpr std::size_t kFrames = 20;
  const auto stream = frames(kFrames);
  auto codec = media_test::codec_for(98, kRtpmap);
  const auto ours = media_test::decode_stream(*codec, media_test::split(stream, kIlbcFrameBytes));
  ASSERT_EQ(ours.size(), kFrames * kIlbcFrameSamples);

  const std::string header = "#!iLBC30\n";
  std::vector<std::uint8_t> file(header.begin(), header.end());
  file.insert(file.end(), stream.begin(), stream.end());
  const auto theirs = media_test::ffmpeg_to_pcm(file, {"-f", "ilbc"}, media_test::raw_pcm_options());
  EXPECT_EQ(theirs, ours);
}

TEST(IlbcCodecTest, PayloadsThatAreNotWholeFramesAreDropped) {
  struct Case {
    std::size_t bytes;
    std::size_t samples;
  };
  const Case cases[] = {{50, 240}, {100, 480}, {49, 0}, {51, 0}, {99, 0}, {0, 0}};
  const auto bytes = frames(3);
  for (const Case& c : cases) {
    auto codec = media_test::codec_for(98, kRtpmap);
    std::vector<std::int16_t> pcm(1024);
    EXPECT_EQ(codec->decode(std::span(bytes).first(c.bytes), pcm), c.samples) << c.bytes;
  }
  std::vector<std::int16_t> pcm(1024);
  auto decoder = InitializeILBC();
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(DecodeILBC(*decoder, pcm, std::span(bytes).first(50)), 240u);
  EXPECT_EQ(DecodeILBC(*decoder, std::span(pcm).first(239), std::span(bytes).first(50)), 0u);
  EXPECT_EQ(DecodeILBC(*decoder, pcm, std::span(bytes).first(100)), 0u);
}

}  // namespace
}  // namespace media
