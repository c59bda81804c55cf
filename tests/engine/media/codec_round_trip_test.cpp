// GSM 06.10, G.726-32 and G.722 against FFmpeg's own codecs (the ffmpeg program), each way:
// - encoded here frame by frame and decoded by ffmpeg from the joined payload stream;
// - encoded by ffmpeg and decoded here payload by payload, 20 ms each (RFC 3551 framing and G.726 packing);
// for a tone and a speech-like signal, judged by the SNR after time alignment, with a bound per codec that a wrong
// packing, byte order or sample rate falls far below (the bounds' own test shows it for G.726's packing).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "support/round_trip.h"
#include "support/signals.h"

namespace media {
namespace {

using media_test::FfmpegCodec;

struct Case {
  const char* test_name;
  FfmpegCodec codec;
  double tone_bound_db;
  double speech_bound_db;
};

const Case kCases[] = {
    {"Gsm", {"GSM", 3, "", {"-f", "gsm", "-ar", "8000"}, {"-c:a", "libgsm", "-f", "gsm"}, 33}, 20.0, 10.0},
    {"G726_32",
     {"G.726-32",
      97,
      "a=rtpmap:97 G726-32/8000",
      {"-f", "g726le", "-code_size", "4", "-sample_rate", "8000"},
      {"-c:a", "g726le", "-b:a", "32k", "-f", "g726le"},
      80},
     35.0,
     16.0},
    {"G722", {"G.722", 9, "", {"-f", "g722"}, {"-ar", "16000", "-c:a", "g722", "-f", "g722"}, 160}, 45.0, 28.0},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.codec.name; }

constexpr std::size_t kMaxDelay = 400;
constexpr std::size_t kSkip = 800;

struct Direction {
  const char* name;
  std::vector<std::int16_t> (*run)(const FfmpegCodec&, const std::vector<std::int16_t>&);
};

const Direction kDirections[] = {{"encoded here, decoded there", media_test::encode_here_decode_there},
                                 {"encoded there, decoded here", media_test::encode_there_decode_here}};

// One program run per codec, so that the codecs' ffmpeg runs go in parallel.
class CodecRoundTripTest : public ::testing::TestWithParam<Case> {};

TEST_P(CodecRoundTripTest, ToneAndSpeechComeThroughBothWays) {
  const Case& c = GetParam();
  const auto tone = media_test::tone(440, 2.0);
  const auto speech = media_test::speech_like(2.0);
  for (const Direction& direction : kDirections) {
    const double tone_snr = media_test::aligned_snr_db(tone, direction.run(c.codec, tone), kMaxDelay, kSkip);
    const double speech_snr = media_test::aligned_snr_db(speech, direction.run(c.codec, speech), kMaxDelay, kSkip);
    std::printf("%s %s: tone %.1f dB, speech %.1f dB\n", c.codec.name, direction.name, tone_snr, speech_snr);
    EXPECT_GT(tone_snr, c.tone_bound_db) << direction.name;
    EXPECT_GT(speech_snr, c.speech_bound_db) << direction.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecRoundTripTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.test_name; });

TEST(CodecBoundsTest, RejectTheAal2PackingAndSwappedSampleBytes) {
  const auto speech = media_test::speech_like(2.0);
  const Case& g726 = kCases[1];
  FfmpegCodec aal2 = g726.codec;
  aal2.stream_options = {"-f", "g726", "-code_size", "4", "-sample_rate", "8000"};
  const double aal2_snr =
      media_test::aligned_snr_db(speech, media_test::encode_here_decode_there(aal2, speech), kMaxDelay, kSkip);
  EXPECT_LT(aal2_snr, g726.speech_bound_db - 10);

  std::vector<std::int16_t> swapped;
  for (const std::int16_t sample : speech) {
    swapped.push_back(static_cast<std::int16_t>(__builtin_bswap16(static_cast<std::uint16_t>(sample))));
  }
  for (const Case& c : kCases) {
    const double snr =
        media_test::aligned_snr_db(speech, media_test::encode_there_decode_here(c.codec, swapped), kMaxDelay, kSkip);
    EXPECT_LT(snr, c.speech_bound_db - 10) << c.codec.name;
  }
}

}  // namespace
}  // namespace media
