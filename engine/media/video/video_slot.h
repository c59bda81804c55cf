// The video half of a participant slot (CParticipant::video): its session, the frame headers being read, the
// remote-video queue and the H.263 packet table. Owned and touched by the mixer thread alone.
#pragma once

#include <array>
#include <cstdint>

#include "engine/media/video/video_frame_info.h"
#include "engine/media/video/video_sender.h"

namespace media {

inline constexpr int kH263MaxPackets = 768;
inline constexpr int kH263PacketBytes = 4000;
inline constexpr int kRemoteVideoQueueBytes = 1 << 20;
inline constexpr int kDefaultVideoPayload = 34;

// RTP payloads of one H.263 frame being sent.
struct H263PacketTable {
  struct Packet {
    std::uint32_t length;
    std::array<std::uint8_t, kH263PacketBytes> data;
  };
  std::array<Packet, kH263MaxPackets> packets;
  int count = 0;
};

// Whole VideoFrameInfo records waiting for the remote-video pipe; the records' data belong to the queue until written.
struct RemoteVideoQueue {
  std::array<std::uint8_t, kRemoteVideoQueueBytes> bytes;
  int fill = 0;
};

struct VideoSlot {
  VideoRtpSender* session = nullptr;  // null = the call has no video session; not owned
  int remote_header_fill = 0;
  VideoFrameInfo remote_header{};
  int local_header_fill = 0;
  VideoFrameInfo local_header{};
  std::uint32_t video_timestamp = 0;
  int video_payload = kDefaultVideoPayload;
  RemoteVideoQueue remote_queue;
  H263PacketTable packets;
};

}  // namespace media
