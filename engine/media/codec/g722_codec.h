// G.722 at 64000 bit/s through spandsp, between the 8000 Hz of the rest of the engine and G.722's 16000 Hz by two
// resamplers. One byte carries one 8000 Hz sample's time: a 20 ms frame of 160 samples is 160 bytes. A state serves
// one participant's stream on one thread; the caller owns it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/media/codec/participant_codec.h"
#include "engine/media/codec/resampler.h"

// spandsp's states, kept out of this header: its headers redefine parts of the C maths library.
struct g722_encode_state_s;
struct g722_decode_state_s;

namespace media {

// The most 8000 Hz samples one call of EncodeG722 or DecodeG722 carries.
inline constexpr std::size_t kG722MaxSamples = 2560;

struct G722EncoderDeleter {
  void operator()(g722_encode_state_s* state) const;
};
struct G722DecoderDeleter {
  void operator()(g722_decode_state_s* state) const;
};

struct G722State {
  std::unique_ptr<g722_encode_state_s, G722EncoderDeleter> encoder;
  std::unique_ptr<g722_decode_state_s, G722DecoderDeleter> decoder;
  std::unique_ptr<Resampler> microphone;  // 8000 Hz to 16000 Hz, before the encoder
  std::unique_ptr<Resampler> speaker;     // 16000 Hz to 8000 Hz, after the decoder
  std::array<std::int16_t, 2 * kG722MaxSamples> wideband{};
};

// The encoder, the decoder and the two resamplers; null when one cannot be made.
std::unique_ptr<G722State> InitializeG722();

// Resamples the samples of `frame` to 16000 Hz and encodes them, one byte per sample, as many as `out` and
// kG722MaxSamples hold. Returns the bytes written; 0 for an empty frame or when resampling or encoding fails.
std::size_t EncodeG722(G722State& state, std::span<const std::int16_t> frame, std::span<std::uint8_t> out);

// Decodes N bytes into 2N samples at 16000 Hz and resamples them into N samples at 8000 Hz in `pcm`. Returns N; 0
// for an empty payload, one longer than kG722MaxSamples or than `pcm`, or when decoding or resampling fails.
std::size_t DecodeG722(G722State& state, std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm);

std::unique_ptr<ParticipantCodec> make_g722_codec(const AudioFormat& format);

}  // namespace media
