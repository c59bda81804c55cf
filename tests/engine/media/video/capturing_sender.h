// A video session stand-in that keeps every packet it is given, for the packetizer and mixer-step tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/media/video/video_sender.h"

namespace video_test {

struct SentPacket {
  std::vector<std::uint8_t> payload;
  std::uint32_t timestamp;
  int payload_type;
  bool marker;
};

class CapturingSender : public media::VideoRtpSender {
 public:
  void send_video(std::span<const std::uint8_t> payload, std::uint32_t timestamp, int payload_type,
                  bool marker) override {
    packets.push_back({{payload.begin(), payload.end()}, timestamp, payload_type, marker});
  }
  std::vector<SentPacket> packets;
};

}  // namespace video_test
