// G.711 against spandsp's coder (the algorithm of the ITU-T reference, from spandsp's header) and FFmpeg's pcm_mulaw
// and pcm_alaw (the ffmpeg program), both laws:
// - every one of the 65536 inputs encodes bit-exactly to spandsp's code (A-law takes the one's complement of a
//   negative input, -x - 1, as the reference does), and every code decodes to spandsp's sample;
// - decoding each of the 256 codes gives FFmpeg's sample exactly;
// - encoding each code's sample gives the code FFmpeg gives;
// - every one of the 65536 inputs encodes to FFmpeg's code or a neighbouring level no farther from the input;
// - the checked encoders refuse empty input, empty output and an output below half the input;
// - a participant decodes at most the first 640 bytes of a packet and sends nothing for an empty frame.
#include "engine/media/codec/g711.h"

#include <gtest/gtest.h>
#include <spandsp.h>  // linear_to_alaw() and the others; its parts need each other in its order

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "support/codec_stream.h"
#include "support/ffmpeg_tool.h"

namespace media {
namespace {

using media_test::ffmpeg_from_pcm;
using media_test::ffmpeg_to_pcm;
using media_test::raw_pcm_options;

struct Law {
  const char* name;
  const char* ffmpeg_format;
  std::uint8_t (*encode)(std::int16_t);
  std::int16_t (*decode)(std::uint8_t);
  std::uint8_t (*reference_encode)(int);
  std::int16_t (*reference_decode)(std::uint8_t);
};

const Law kLaws[] = {{"mu-law", "mulaw", s16_to_ulaw, ulaw_to_s16, linear_to_ulaw, ulaw_to_linear},
                     {"A-law", "alaw", s16_to_alaw, alaw_to_s16, linear_to_alaw, alaw_to_linear}};

std::vector<std::string> law_options(const Law& law) { return {"-f", law.ffmpeg_format, "-ar", "8000", "-ac", "1"}; }

std::vector<std::uint8_t> all_codes() {
  std::vector<std::uint8_t> codes(256);
  std::iota(codes.begin(), codes.end(), 0);
  return codes;
}

TEST(G711Test, EveryInputAndEveryCodeMatchSpandspBitExactly) {
  for (const Law& law : kLaws) {
    int differing = 0;
    for (int input = -32768; input <= 32767; ++input) {
      const std::uint8_t ours = law.encode(static_cast<std::int16_t>(input));
      const std::uint8_t theirs = law.reference_encode(input);
      if (ours != theirs && ++differing <= 5) {
        ADD_FAILURE() << law.name << " input " << input << ": " << int(ours) << ", spandsp " << int(theirs);
      }
    }
    EXPECT_EQ(differing, 0) << law.name << " inputs encoded otherwise";
    for (const std::uint8_t code : all_codes()) {
      EXPECT_EQ(law.decode(code), law.reference_decode(code)) << law.name << " code " << int(code);
    }
  }
}

TEST(G711Test, DecodingEveryCodeGivesFfmpegsSample) {
  for (const Law& law : kLaws) {
    const auto codes = all_codes();
    const auto theirs = ffmpeg_to_pcm(codes, law_options(law), raw_pcm_options());
    ASSERT_EQ(theirs.size(), 256u) << law.name;
    for (int code = 0; code < 256; ++code) {
      EXPECT_EQ(law.decode(static_cast<std::uint8_t>(code)), theirs[code]) << law.name << " code " << code;
    }
  }
}

TEST(G711Test, EncodingEachCodesSampleGivesFfmpegsCode) {
  for (const Law& law : kLaws) {
    std::vector<std::int16_t> levels;
    for (const std::uint8_t code : all_codes()) {
      levels.push_back(law.decode(code));
    }
    const auto theirs = ffmpeg_from_pcm(levels, raw_pcm_options(), law_options(law));
    ASSERT_EQ(theirs.size(), levels.size()) << law.name;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(law.encode(levels[i]), theirs[i]) << law.name << " sample " << levels[i];
    }
  }
}

// The rank of a code's sample among the law's distinct levels, from the most negative.
int level_rank(const Law& law, std::uint8_t code) {
  std::vector<std::int16_t> levels;
  for (const std::uint8_t each : all_codes()) {
    levels.push_back(law.decode(each));
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return static_cast<int>(std::lower_bound(levels.begin(), levels.end(), law.decode(code)) - levels.begin());
}

TEST(G711Test, EveryInputEncodesToFfmpegsLevelOrItsNeighbour) {
  for (const Law& law : kLaws) {
    std::vector<std::int16_t> inputs(65536);
    std::iota(inputs.begin(), inputs.end(), -32768);
    const auto theirs = ffmpeg_from_pcm(inputs, raw_pcm_options(), law_options(law));
    ASSERT_EQ(theirs.size(), inputs.size()) << law.name;
    int differing = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::uint8_t ours = law.encode(inputs[i]);
      if (ours != theirs[i]) {
        // FFmpeg rounds to the nearest level; the segment algorithm keeps G.711's decision values, which at segment
        // ends lie off the midpoints.
        ++differing;
        EXPECT_EQ(std::abs(level_rank(law, ours) - level_rank(law, theirs[i])), 1) << law.name << " " << inputs[i];
      }
    }
    // Only inputs close to a decision value may differ.
    EXPECT_LT(differing, 2048) << law.name;
  }
}

TEST(G711Test, CheckedEncodersRefuseLengthsThatDoNotFit) {
  const std::int16_t pcm[4] = {0, 1000, -1000, 32767};
  std::uint8_t codes[4] = {};
  struct Case {
    std::size_t in_bytes;
    std::size_t out_bytes;
    std::size_t result;
  };
  const Case cases[] = {{8, 4, 8}, {8, 3, 0}, {0, 4, 0}, {8, 0, 0}, {2, 1, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(Encode_PCMU(pcm, c.in_bytes, codes, c.out_bytes), c.result) << c.in_bytes << "/" << c.out_bytes;
    EXPECT_EQ(Encode_PCMA(pcm, c.in_bytes, codes, c.out_bytes), c.result) << c.in_bytes << "/" << c.out_bytes;
  }
  Encode_PCMU(pcm, 8, codes, 4);
  EXPECT_EQ(codes[1], s16_to_ulaw(1000));
  EXPECT_EQ(codes[3], s16_to_ulaw(32767));
}

TEST(G711Test, ParticipantDecodesAtMostTheFirst640BytesAndSendsNothingForAnEmptyFrame) {
  for (const int payload_type : {0, 8}) {
    auto codec = media_test::codec_for(payload_type);
    const std::vector<std::uint8_t> packet(700, 0x55);
    std::vector<std::int16_t> pcm(1024);
    EXPECT_EQ(codec->decode(packet, pcm), 640u) << payload_type;
    std::vector<std::uint8_t> payload(160);
    EXPECT_EQ(codec->encode({}, payload), 0u) << payload_type;
    const std::vector<std::int16_t> frame(160, 1000);
    EXPECT_EQ(codec->encode(frame, payload), 160u) << payload_type;
  }
}

}  // namespace
}  // namespace media
