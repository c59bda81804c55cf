// The video RTP clock: 90 kHz, one step per encoded frame at the configured frame rate.
#pragma once

#include <cstdint>

namespace media {

// Ticks between two frames; a rate below 2 counts as one frame a second.
constexpr std::uint32_t video_timestamp_step(int frames_per_second) {
  return frames_per_second < 2 ? 90000u : 90000u / static_cast<std::uint32_t>(frames_per_second);
}

// RTP timestamp of a frame; wraps at 2^32 as RTP timestamps do.
constexpr std::uint32_t video_timestamp(int frames_per_second, std::uint32_t frame_number) {
  return video_timestamp_step(frames_per_second) * frame_number;
}

}  // namespace media
