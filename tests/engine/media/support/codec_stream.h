// Whole signals through a participant codec, frame by frame, as the mixer feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/media/codec/participant_codec.h"

namespace media_test {

using Payloads = std::vector<std::vector<std::uint8_t>>;

// One payload per frame of `frame_samples` (the last frame short when the signal does not fill it).
Payloads encode_stream(media::ParticipantCodec& codec, std::span<const std::int16_t> signal, std::size_t frame_samples);

// Every payload decoded in turn, the samples joined; a dropped payload adds nothing.
std::vector<std::int16_t> decode_stream(media::ParticipantCodec& codec, const Payloads& payloads);

// The payloads joined into one byte stream, and a byte stream cut into payloads of `payload_bytes`.
std::vector<std::uint8_t> join(const Payloads& payloads);
Payloads split(const std::vector<std::uint8_t>& stream, std::size_t payload_bytes);

// A participant codec for a call that negotiated `payload_type` with `rtpmap`; fails the test when none is made.
std::unique_ptr<media::ParticipantCodec> codec_for(int payload_type, const char* rtpmap = "");

}  // namespace media_test
