// Where a participant's video RTP packets go: its video session. The mixer backs it with the slot's RTP session;
// tests put a capturing sender in its place.
#pragma once

#include <cstdint>
#include <span>

namespace media {

class VideoRtpSender {
 public:
  virtual ~VideoRtpSender() = default;
  // Sends one RTP packet carrying `payload` (the bytes stay the caller's). Called on the mixer thread only; a failed
  // send is lost.
  virtual void send_video(std::span<const std::uint8_t> payload, std::uint32_t timestamp, int payload_type,
                          bool marker) = 0;
};

}  // namespace media
