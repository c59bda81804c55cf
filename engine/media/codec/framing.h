// Framing shared by the codecs that code fixed frames (GSM, G.726-32, iLBC).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace media {

// The first frame.size() samples of `input` into `frame`, zero-filled when `input` is shorter.
inline void fill_frame(std::span<const std::int16_t> input, std::span<std::int16_t> frame) {
  const auto taken = std::min(input.size(), frame.size());
  std::copy_n(input.begin(), taken, frame.begin());
  std::fill(frame.begin() + static_cast<std::ptrdiff_t>(taken), frame.end(), 0);
}

// Decodes a payload of whole frames of `frame_bytes` bytes, each into `frame_samples` samples, with
// `decode_one(frame, pcm)` (false on a decoder error). Returns the samples written; 0 when the payload is not a
// non-zero multiple of the frame, does not fit `pcm`, or a frame fails.
template <typename DecodeOne>
std::size_t decode_frames(std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm, std::size_t frame_bytes,
                          std::size_t frame_samples, DecodeOne decode_one) {
  const std::size_t frames = payload.size() / frame_bytes;
  if (frames == 0 || payload.size() % frame_bytes != 0 || frames * frame_samples > pcm.size()) {
    return 0;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    if (!decode_one(payload.subspan(i * frame_bytes, frame_bytes), pcm.subspan(i * frame_samples, frame_samples))) {
      return 0;
    }
  }
  return frames * frame_samples;
}

}  // namespace media
