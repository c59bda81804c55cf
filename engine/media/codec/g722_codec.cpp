// G.722 frames of a participant: spandsp's encoder and decoder between two resamplers.
#include "engine/media/codec/g722_codec.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

// After the standard headers, whose maths functions spandsp's headers redefine; the codec after the basics.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
// clang-format on

#include "engine/media/codec/state_codec.h"

namespace media {
namespace {

constexpr int kG722BitRate = 64000;
constexpr int kNarrowRate = 8000;
constexpr int kWideRate = 16000;
// The speaker side passes 0.8 of the 8000 Hz band, so that the upper half of the wide band does not fold into it.
constexpr double kSpeakerCutoff = 0.8;
constexpr double kMicrophoneCutoff = 0.0;

}  // namespace

void G722EncoderDeleter::operator()(g722_encode_state_s* state) const { g722_encode_free(state); }
void G722DecoderDeleter::operator()(g722_decode_state_s* state) const { g722_decode_free(state); }

std::unique_ptr<G722State> InitializeG722() {
  auto state = std::make_unique<G722State>();
  state->encoder.reset(g722_encode_init(nullptr, kG722BitRate, 0));
  state->decoder.reset(g722_decode_init(nullptr, kG722BitRate, 0));
  state->microphone = Resampler::create(kNarrowRate, kWideRate, kMicrophoneCutoff);
  state->speaker = Resampler::create(kWideRate, kNarrowRate, kSpeakerCutoff);
  if (!state->encoder || !state->decoder || !state->microphone || !state->speaker) {
    return nullptr;
  }
  return state;
}

std::size_t EncodeG722(G722State& state, std::span<const std::int16_t> frame, std::span<std::uint8_t> out) {
  const auto taken = frame.first(std::min({frame.size(), out.size(), kG722MaxSamples}));
  if (taken.empty()) {
    return 0;
  }
  const auto wide = std::span(state.wideband).first(2 * taken.size());
  if (!state.microphone->convert(taken, wide)) {
    return 0;
  }
  const int encoded = g722_encode(state.encoder.get(), out.data(), wide.data(), static_cast<int>(wide.size()));
  return encoded > 0 ? static_cast<std::size_t>(encoded) : 0;
}

std::size_t DecodeG722(G722State& state, std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm) {
  if (payload.empty() || payload.size() > kG722MaxSamples || payload.size() > pcm.size()) {
    return 0;
  }
  const int decoded =
      g722_decode(state.decoder.get(), state.wideband.data(), payload.data(), static_cast<int>(payload.size()));
  if (decoded <= 0) {
    return 0;
  }
  const auto narrow = pcm.first(payload.size());
  if (!state.speaker->convert(std::span(state.wideband).first(static_cast<std::size_t>(decoded)), narrow)) {
    return 0;
  }
  return narrow.size();
}

std::unique_ptr<ParticipantCodec> make_g722_codec(const AudioFormat& format) {
  return make_state_codec<G722State, EncodeG722, DecodeG722>(format, InitializeG722());
}

}  // namespace media
