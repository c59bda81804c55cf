// Round trips through ffmpeg, with the payload framing the mixer uses.
#include "support/round_trip.h"

#include "support/codec_stream.h"
#include "support/ffmpeg_tool.h"

namespace media_test {
namespace {

// Checks a codec against ffmpeg in both directions, one side encoding and the other decoding. A
// single codec object handles the whole stream, so state it keeps carries over from one 160-sample
// frame to the next.
constexpr std::size_t kFrameSamples = 160;

}  // namespace

std::vector<std::int16_t> encode_here_decode_there(const FfmpegCodec& codec, const std::vector<std::int16_t>& signal) {
  auto ours = codec_for(codec.payload_type, codec.rtpmap);
  const auto stream = join(encode_stream(*ours, signal, kFrameSamples));
  auto output = raw_pcm_options();
  // Asks ffmpeg for 8000 Hz output, so the result is at the signal's rate.
  output.insert(output.begin(), {"-ar", "8000"});
  return ffmpeg_to_pcm(stream, codec.stream_options, output);
}

std::vector<std::int16_t> encode_there_decode_here(const FfmpegCodec& codec, const std::vector<std::int16_t>& signal) {
  const auto stream = ffmpeg_from_pcm(signal, raw_pcm_options(), codec.encode_options);
  auto ours = codec_for(codec.payload_type, codec.rtpmap);
  return decode_stream(*ours, split(stream, codec.payload_bytes));
}

}  // namespace media_test
