// G.726-32 frames of a participant: one libavcodec context each way.
#include "engine/media/codec/g726_codec.h"

#include <array>

#include "engine/media/codec/framing.h"
#include "engine/media/codec/state_codec.h"

namespace media {
namespace {

// Codes G.726-32 with one encoder and one decoder per participant, held in a G726State.
// InitializeG726 opens both or returns null, and make_g726_codec joins that state to EncodeG726
// and DecodeG726. ADPCM adapts from sample to sample, so each direction has its own context.
constexpr std::int64_t kG726BitRate = 32000;
constexpr int kG726BitsPerCode = 4;

}  // namespace

std::unique_ptr<G726State> InitializeG726() {
  auto state = std::make_unique<G726State>();
  state->encoder =
      AvAudioEncoder::open(AV_CODEC_ID_ADPCM_G726LE, {.bit_rate = kG726BitRate}, static_cast<int>(kG726FrameSamples));
  if (!state->encoder) {
    return nullptr;
  }
  // The decoder needs the code size stated, 4 bits at 8000 codes a second; the encoder derives it
  // from the bit rate.
  state->decoder = AvAudioDecoder::open(AV_CODEC_ID_ADPCM_G726LE,
                                        {.bit_rate = kG726BitRate, .bits_per_coded_sample = kG726BitsPerCode});
  if (!state->decoder) {
    return nullptr;
  }
  return state;
}

std::size_t EncodeG726(G726State& state, std::span<const std::int16_t> frame, std::span<std::uint8_t> out) {
  // Needs no initialiser, since fill_frame writes all 160 samples, the exact count the encoder
  // accepts.
  std::array<std::int16_t, kG726FrameSamples> samples;
  fill_frame(frame, samples);
  return state.encoder->encode(samples, out);
}

std::size_t DecodeG726(G726State& state, std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm) {
  return state.decoder->decode(payload, pcm);
}

std::unique_ptr<ParticipantCodec> make_g726_codec(const AudioFormat& format) {
  return make_state_codec<G726State, EncodeG726, DecodeG726>(format, InitializeG726());
}

}  // namespace media
