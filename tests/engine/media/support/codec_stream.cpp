// Framing whole test signals for the codecs.
#include "support/codec_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace media_test {
namespace {

// Room in bytes offered to the encoder for one frame; encode_stream() then shrinks the payload to
// what was written.
constexpr std::size_t kPayloadCapacity = 2560;
constexpr std::size_t kPcmCapacity = 8192;

}  // namespace

Payloads encode_stream(media::ParticipantCodec& codec, std::span<const std::int16_t> signal,
                       std::size_t frame_samples) {
  Payloads payloads;
  // The step must be above zero or the loop never ends. A signal of 400 samples with frames of 160
  // gives frames of 160, 160 and 80.
  for (std::size_t start = 0; start < signal.size(); start += frame_samples) {
    const auto frame = signal.subspan(start, std::min(frame_samples, signal.size() - start));
    std::vector<std::uint8_t> payload(kPayloadCapacity);
    // The encoder sees the buffer at full capacity and returns the bytes it used. A result of 0
    // leaves an empty payload in the list, so payload n still belongs to frame n.
    payload.resize(codec.encode(frame, payload));
    payloads.push_back(std::move(payload));
  }
  return payloads;
}

std::vector<std::int16_t> decode_stream(media::ParticipantCodec& codec, const Payloads& payloads) {
  std::vector<std::int16_t> samples;
  std::vector<std::int16_t> pcm(kPcmCapacity);
  for (const auto& payload : payloads) {
    // The buffer is reused for the next payload, so only the first `decoded` samples are copied;
    // what lies beyond them may come from an earlier payload.
    const std::size_t decoded = codec.decode(payload, pcm);
    samples.insert(samples.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(decoded));
  }
  return samples;
}

std::vector<std::uint8_t> join(const Payloads& payloads) {
  std::vector<std::uint8_t> stream;
  for (const auto& payload : payloads) {
    stream.insert(stream.end(), payload.begin(), payload.end());
  }
  return stream;
}

Payloads split(const std::vector<std::uint8_t>& stream, std::size_t payload_bytes) {
  Payloads payloads;
  // Only whole payloads are cut: 50 bytes in payloads of 20 give two, and the last 10 bytes are
  // left out. `payload_bytes` must be above zero.
  for (std::size_t start = 0; start + payload_bytes <= stream.size(); start += payload_bytes) {
    payloads.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start),
                          stream.begin() + static_cast<std::ptrdiff_t>(start + payload_bytes));
  }
  return payloads;
}

std::unique_ptr<media::ParticipantCodec> codec_for(int payload_type, const char* rtpmap) {
  auto codec = media::ParticipantCodec::create(media::audio_format_for(payload_type, rtpmap));
  // ASSERT_NE needs a function returning void, so this records the failure and goes on; the caller
  // still receives the null pointer.
  EXPECT_NE(codec, nullptr) << "no codec for payload " << payload_type;
  return codec;
}

}  // namespace media_test
