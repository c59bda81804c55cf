// G.726 at 32000 bit/s through libavcodec, packed as RTP carries it (the first code in the low nibble: libavcodec's
// "g726le"; its "g726" is the other, AAL2, packing). 20 ms frames: 160 samples to 80 bytes. A state serves one
// participant's stream on one thread; the caller owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/media/codec/av_codec.h"
#include "engine/media/codec/participant_codec.h"

namespace media {

inline constexpr std::size_t kG726FrameSamples = 160;
inline constexpr std::size_t kG726FrameBytes = 80;

struct G726State {
  std::unique_ptr<AvAudioEncoder> encoder;
  std::unique_ptr<AvAudioDecoder> decoder;
};

// Opens the encoder, then the decoder (32000 bit/s, 8000 Hz, mono); null when either fails, with "codec not found"
// or "could not open codec" on the standard error stream.
std::unique_ptr<G726State> InitializeG726();

// One frame from the first 160 samples of `frame` (zero-padded) into 80 bytes; 0 on an encoder error.
std::size_t EncodeG726(G726State& state, std::span<const std::int16_t> frame, std::span<std::uint8_t> out);

// Any number of bytes into two samples each; 0 on a decoder error, when they do not fit `pcm`, or when the payload
// is longer than the decoder takes.
std::size_t DecodeG726(G726State& state, std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm);

std::unique_ptr<ParticipantCodec> make_g726_codec(const AudioFormat& format);

}  // namespace media
