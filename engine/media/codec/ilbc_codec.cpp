// iLBC frames of a participant: decoding only.
#include "engine/media/codec/ilbc_codec.h"

#include "engine/media/codec/framing.h"
#include "engine/media/codec/state_codec.h"

namespace media {
namespace {

// No encoder: nothing is sent.
std::size_t encode_nothing(AvAudioDecoder&, std::span<const std::int16_t>, std::span<std::uint8_t>) { return 0; }

std::size_t decode_payload(AvAudioDecoder& decoder, std::span<const std::uint8_t> payload,
                           std::span<std::int16_t> pcm) {
  // A 100-byte payload yields 480 samples, while a single 38-byte frame of the 20 ms mode is
  // refused. The lambda swaps its arguments because DecodeILBC takes the output first.
  return decode_frames(payload, pcm, kIlbcFrameBytes, kIlbcFrameSamples,
                       [&decoder](auto frame, auto samples) { return DecodeILBC(decoder, samples, frame) != 0; });
}

}  // namespace

std::unique_ptr<AvAudioDecoder> InitializeILBC() {
  // The block size selects the 30 ms mode, so it must match the frame length DecodeILBC insists
  // on.
  return AvAudioDecoder::open(AV_CODEC_ID_ILBC, {.block_align = static_cast<int>(kIlbcFrameBytes)});
}

std::size_t DecodeILBC(AvAudioDecoder& decoder, std::span<std::int16_t> pcm, std::span<const std::uint8_t> frame) {
  if (frame.size() != kIlbcFrameBytes || pcm.size() < kIlbcFrameSamples) {
    return 0;
  }
  // A short result counts as failure, because decode_frames credits 240 samples to each frame it
  // accepts.
  return decoder.decode(frame, pcm.first(kIlbcFrameSamples)) == kIlbcFrameSamples ? kIlbcFrameSamples : 0;
}

std::unique_ptr<ParticipantCodec> make_ilbc_codec(const AudioFormat& format) {
  // The decoder itself serves as the state, as there is no encoder to keep beside it.
  return make_state_codec<AvAudioDecoder, encode_nothing, decode_payload>(format, InitializeILBC());
}

}  // namespace media
