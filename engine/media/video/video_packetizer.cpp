// H.264 single NAL unit and H.263 RFC 2190 mode A packetization.
#include "engine/media/video/video_packetizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

namespace media {
namespace {

constexpr int kFirstSplitOffset = 5;

std::uint8_t rfc2190_source_format(const VideoFrameInfo& frame) {
  if (frame.width == 352 && frame.height == 288) return 3;
  if (frame.width == 704 && frame.height == 576) return 4;
  return 2;
}

bool starts_group(const std::uint8_t* position, const std::uint8_t* frame_end) {
  return frame_end - position >= 3 && position[0] == 0 && position[1] == 0 && (position[2] & 0x80) != 0;
}

// Fills the table with the frame's packets; false when they do not fit. `cut_groups` counts the packets that begin
// inside a group of blocks, because the group was longer than the window.
bool fill_packet_table(H263PacketTable& table, const VideoFrameInfo& frame, int& cut_groups) {
  const std::uint8_t* position = frame.data;
  const std::uint8_t* frame_end = frame.data + frame.length;
  while (position < frame_end) {
    if (table.count == kH263MaxPackets) return false;
    const std::uint8_t* window_end = position + std::min<std::ptrdiff_t>(frame_end - position, kH263WindowBytes);
    const int length = get_gbsc_bytealigned(position, window_end);
    H263PacketTable::Packet& packet = table.packets[static_cast<std::size_t>(table.count++)];
    add_rfc2190_header(packet.data.data(), &frame, frame.key_or_marker);
    std::memcpy(packet.data.data() + kRfc2190HeaderBytes, position, static_cast<std::size_t>(length));
    packet.length = static_cast<std::uint32_t>(kRfc2190HeaderBytes + length);
    position += length;
    if (position < frame_end && !starts_group(position, frame_end)) ++cut_groups;
  }
  return true;
}

}  // namespace

void EncodeH264Nal(VideoSlot* slot, const std::uint8_t* data, std::size_t length, bool marker) {
  if (slot == nullptr || slot->session == nullptr || data == nullptr || length == 0) return;
  slot->session->send_video({data, length}, slot->video_timestamp, slot->video_payload, marker);
}

void EncodeH263_4(VideoSlot* slot, const VideoFrameInfo* frame) {
  if (slot == nullptr || frame == nullptr) return;
  H263PacketTable& table = slot->packets;
  table.count = 0;
  if (frame->data == nullptr) return;
  int cut_groups = 0;
  if (!fill_packet_table(table, *frame, cut_groups)) {
    std::fprintf(stderr, "EncodeH263_4: frame %u of %u bytes needs more than %d packets, dropped\n",
                 frame->frame_number, frame->length, kH263MaxPackets);
    table.count = 0;
    return;
  }
  if (cut_groups > 0)
    std::fprintf(stderr, "EncodeH263_4: frame %u: %d packets start inside a group of blocks longer than %d bytes\n",
                 frame->frame_number, cut_groups, kH263WindowBytes);
  for (int index = 0; index < table.count && slot->session != nullptr; ++index) {
    const H263PacketTable::Packet& packet = table.packets[static_cast<std::size_t>(index)];
    slot->session->send_video(std::span(packet.data.data(), packet.length), slot->video_timestamp, slot->video_payload,
                              index == table.count - 1);
  }
  table.count = 0;
}

int get_gbsc_bytealigned(const std::uint8_t* start, const std::uint8_t* end) {
  const int size = static_cast<int>(end - start);
  for (int position = size - 3; position >= kFirstSplitOffset; --position) {
    if (start[position] == 0 && start[position + 1] == 0 && (start[position + 2] & 0x80) != 0) return position;
  }
  return size;
}

void add_rfc2190_header(std::uint8_t* header, const VideoFrameInfo* frame, std::uint32_t key_flag) {
  const std::uint8_t inter_coded = key_flag == kH263IntraFrame ? 0x00 : 0x10;
  header[0] = 0;
  header[1] = static_cast<std::uint8_t>(rfc2190_source_format(*frame) << 5 | inter_coded);
  header[2] = 0;
  header[3] = 0;
}

}  // namespace media
