// The video packetizers' sender backed by a participant's oRTP video session. Mixer thread only.
#pragma once

#include "engine/media/call_record.h"
#include "engine/media/mixer/rtp_channel.h"
#include "engine/media/video/video_sender.h"

namespace media {

class RtpVideoSender : public VideoRtpSender {
 public:
  void send_video(std::span<const std::uint8_t> payload, std::uint32_t timestamp, int payload_type,
                  bool marker) override {
    SendRtpPacket(session, timestamp, payload_type, marker, payload);
  }
  RtpSession* session = nullptr;  // the slot's video session; not owned
};

}  // namespace media
