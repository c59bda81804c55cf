// GSM 06.10 frames of a participant: one libgsm state each way.
#include "engine/media/codec/gsm_codec.h"

#include <array>

#include "engine/media/codec/framing.h"
#include "engine/media/codec/state_codec.h"

namespace media {
namespace {

// Moves GSM frames between a participant's spans and libgsm. Encoding makes one 33-byte frame per
// call, while decoding lets decode_frames split a payload and hands each piece to DecodeGSM.
// make_gsm_codec creates two states because libgsm carries prediction history from frame to frame,
// and a shared one would mix the sent and received streams.
std::size_t encode_payload(GsmCodecState& state, std::span<const std::int16_t> frame, std::span<std::uint8_t> payload) {
  if (payload.size() < kGsmFrameBytes) {
    return 0;
  }
  EncodeGSM(*state.encoder, frame, payload.first<kGsmFrameBytes>());
  return kGsmFrameBytes;
}

std::size_t decode_payload(GsmCodecState& state, std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm) {
  // A packet may hold several frames: 66 bytes become 320 samples, decoded in order because each
  // frame builds on the state left by the last.
  return decode_frames(payload, pcm, kGsmFrameBytes, kGsmFrameSamples,
                       [&state](auto frame, auto samples) { return DecodeGSM(*state.decoder, frame, samples); });
}

}  // namespace

void EncodeGSM(gsm_state& state, std::span<const std::int16_t> frame, std::span<std::uint8_t, kGsmFrameBytes> out) {
  std::array<gsm_signal, kGsmFrameSamples> samples;
  fill_frame(frame, samples);
  gsm_encode(&state, samples.data(), out.data());
}

bool DecodeGSM(gsm_state& state, std::span<const std::uint8_t> frame, std::span<std::int16_t> pcm) {
  // gsm_decode takes bare pointers without lengths, so both sizes have to be checked here.
  if (frame.size() != kGsmFrameBytes || pcm.size() < kGsmFrameSamples) {
    return false;
  }
  // libgsm takes a non-const frame but only reads it.
  std::array<gsm_byte, kGsmFrameBytes> bytes;
  std::copy(frame.begin(), frame.end(), bytes.begin());
  // A non-zero result, for a frame without the GSM signature, makes decode_frames return 0 for the
  // whole payload.
  return gsm_decode(&state, bytes.data(), pcm.data()) == 0;
}

std::unique_ptr<ParticipantCodec> make_gsm_codec(const AudioFormat& format) {
  auto state = std::make_unique<GsmCodecState>();
  state->encoder.reset(gsm_create());
  state->decoder.reset(gsm_create());
  if (!state->encoder || !state->decoder) {
    return nullptr;
  }
  return make_state_codec<GsmCodecState, encode_payload, decode_payload>(format, std::move(state));
}

}  // namespace media
