// iLBC in its 30 ms mode: 50-byte frames of 240 samples, decoded by libavcodec's own iLBC decoder. No iLBC encoder
// is built here (kIlbcAvailable): a participant with iLBC decodes what it receives and sends nothing. A state serves
// one participant's stream on one thread; the caller owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/media/codec/av_codec.h"
#include "engine/media/codec/participant_codec.h"

namespace media {

inline constexpr std::size_t kIlbcFrameSamples = 240;
inline constexpr std::size_t kIlbcFrameBytes = 50;

// The decoder in 30 ms mode (8000 Hz, mono, 50-byte blocks); null when libavcodec cannot open it.
std::unique_ptr<AvAudioDecoder> InitializeILBC();

// One 50-byte frame into 240 samples; returns 240, or 0 for another length, too small a `pcm` or a decoder error.
std::size_t DecodeILBC(AvAudioDecoder& decoder, std::span<std::int16_t> pcm, std::span<const std::uint8_t> frame);

std::unique_ptr<ParticipantCodec> make_ilbc_codec(const AudioFormat& format);

}  // namespace media
