// GSM 06.10 full rate through libgsm: 160 samples to 33 bytes and back. A state serves one participant's stream on
// one thread; the caller owns it.
#pragma once

#include <gsm.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/media/codec/participant_codec.h"

namespace media {

inline constexpr std::size_t kGsmFrameSamples = 160;
inline constexpr std::size_t kGsmFrameBytes = 33;

struct GsmDeleter {
  void operator()(gsm_state* state) const { gsm_destroy(state); }
};
using GsmState = std::unique_ptr<gsm_state, GsmDeleter>;

// One frame from the first 160 samples of `frame` (zero-padded) into exactly 33 bytes.
void EncodeGSM(gsm_state& state, std::span<const std::int16_t> frame, std::span<std::uint8_t, kGsmFrameBytes> out);

// One 33-byte frame into 160 samples; false when libgsm refuses the frame.
bool DecodeGSM(gsm_state& state, std::span<const std::uint8_t> frame, std::span<std::int16_t> pcm);

// A participant's encoder and decoder.
struct GsmCodecState {
  GsmState encoder;
  GsmState decoder;
};

// A participant codec with its own encoder and decoder; null when libgsm cannot make them.
std::unique_ptr<ParticipantCodec> make_gsm_codec(const AudioFormat& format);

}  // namespace media
