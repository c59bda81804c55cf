// H.264 single NAL unit and H.263 RFC 2190 mode A packetization.
#include "engine/media/video/video_packetizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

namespace media {
namespace {

// Turns encoded frames into RTP payloads and sends them on the slot's session. An H.264 NAL unit
// goes out whole as one payload. For H.263, EncodeH263_4 has fill_packet_table cut the frame at
// group starts into slot->packets, an RFC 2190 header before each piece, and sends only once the
// whole frame has fitted. This offset keeps the searches past the start code at the front of a
// piece, which would otherwise be found again and give an empty packet.
constexpr int kFirstSplitOffset = 5;

// H.263's source format codes (PTYPE bits 6-8), which RFC 2190 repeats in SRC.
std::uint8_t rfc2190_source_format(const VideoFrameInfo& frame) {
  struct Format {
    std::uint32_t width, height;
    std::uint8_t code;
  };
  constexpr Format kFormats[] = {{128, 96, 1}, {176, 144, 2}, {352, 288, 3}, {704, 576, 4}, {1408, 1152, 5}};
  for (const Format& format : kFormats)
    if (frame.width == format.width && frame.height == format.height) return format.code;
  return 2;
}

bool starts_group(const std::uint8_t* position, const std::uint8_t* frame_end) {
  // Sixteen zero bits and a 1 also match a byte-aligned picture start. The length test comes first
  // so that nothing past frame_end is read.
  return frame_end - position >= 3 && position[0] == 0 && position[1] == 0 && (position[2] & 0x80) != 0;
}

// Data bytes of the next packet: the whole groups of blocks that fit the window, or else the one group it begins
// with, however long: mode A packets must begin at a picture or group start (RFC 2190 5.1).
std::ptrdiff_t packet_data_length(const std::uint8_t* position, const std::uint8_t* frame_end) {
  const std::uint8_t* window_end = position + std::min<std::ptrdiff_t>(frame_end - position, kH263WindowBytes);
  const std::ptrdiff_t length = get_gbsc_bytealigned(position, window_end);
  if (position + length == frame_end || starts_group(position + length, frame_end)) return length;
  // Here length is the whole window. A start code may straddle its end, since get_gbsc_bytealigned
  // tests no offset above size - 3, so the forward scan resumes at length - 2. With no further
  // start, the packet runs to frame_end.
  const std::uint8_t* next = position + std::max<std::ptrdiff_t>(kFirstSplitOffset, length - 2);
  while (next < frame_end && !starts_group(next, frame_end)) ++next;
  return next - position;
}

enum class TableResult { kFilled, kTooManyPackets, kGroupTooLong };

// Fills the table with the frame's packets.
TableResult fill_packet_table(H263PacketTable& table, const VideoFrameInfo& frame) {
  const std::uint8_t* position = frame.data;
  const std::uint8_t* frame_end = frame.data + frame.length;
  while (position < frame_end) {
    // Tested only while bytes remain, so a frame that needs exactly kH263MaxPackets is still
    // accepted.
    if (table.count == kH263MaxPackets) return TableResult::kTooManyPackets;
    const std::ptrdiff_t length = packet_data_length(position, frame_end);
    if (length > kH263PacketBytes - kRfc2190HeaderBytes) return TableResult::kGroupTooLong;
    H263PacketTable::Packet& packet = table.packets[static_cast<std::size_t>(table.count++)];
    add_rfc2190_header(packet.data.data(), &frame, frame.key_or_marker);
    std::memcpy(packet.data.data() + kRfc2190HeaderBytes, position, static_cast<std::size_t>(length));
    packet.length = static_cast<std::uint32_t>(kRfc2190HeaderBytes + length);
    position += length;
  }
  return TableResult::kFilled;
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
  const TableResult result = fill_packet_table(table, *frame);
  if (result != TableResult::kFilled) {
    if (result == TableResult::kTooManyPackets)
      std::fprintf(stderr, "EncodeH263_4: frame %u of %u bytes needs more than %d packets, dropped\n",
                   frame->frame_number, frame->length, kH263MaxPackets);
    else
      std::fprintf(stderr, "EncodeH263_4: frame %u has a group of blocks longer than %d bytes, dropped\n",
                   frame->frame_number, kH263PacketBytes - kRfc2190HeaderBytes);
    table.count = 0;
    return;
  }
  for (int index = 0; index < table.count && slot->session != nullptr; ++index) {
    const H263PacketTable::Packet& packet = table.packets[static_cast<std::size_t>(index)];
    slot->session->send_video(std::span(packet.data.data(), packet.length), slot->video_timestamp, slot->video_payload,
                              index == table.count - 1);
  }
  table.count = 0;
}

// Searches backwards for the last group start and returns its offset, or the whole size if there
// is none. For 20 bytes with starts at 0, 8 and 14 it begins at 17 and returns 14. Below 8 bytes
// the loop does not run.
int get_gbsc_bytealigned(const std::uint8_t* start, const std::uint8_t* end) {
  const int size = static_cast<int>(end - start);
  for (int position = size - 3; position >= kFirstSplitOffset; --position) {
    if (start[position] == 0 && start[position + 1] == 0 && (start[position + 2] & 0x80) != 0) return position;
  }
  return size;
}

// The zero first byte selects mode A and says that no bits are to be ignored at either end, which
// fits packets cut at byte boundaries. Byte 1 has the source format in its top three bits and the
// inter flag below them: 352x288 gives 0x60 for an intra frame and 0x70 for any other key_flag.
void add_rfc2190_header(std::uint8_t* header, const VideoFrameInfo* frame, std::uint32_t key_flag) {
  const std::uint8_t inter_coded = key_flag == kH263IntraFrame ? 0x00 : 0x10;
  header[0] = 0;
  header[1] = static_cast<std::uint8_t>(rfc2190_source_format(*frame) << 5 | inter_coded);
  header[2] = 0;
  header[3] = 0;
}

}  // namespace media
