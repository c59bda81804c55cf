// Sending encoded video over a slot's video session: H.264 as single NAL unit packets (RFC 6184) and H.263 in the
// RFC 2190 mode A payload format, cut at picture and group-of-blocks start codes. Mixer thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/media/video/video_slot.h"

namespace media {

inline constexpr int kH263WindowBytes = 750;
inline constexpr int kRfc2190HeaderBytes = 4;

// Sends one NAL unit (no length prefix, no start code; the bytes stay the caller's) as one packet with the slot's
// video timestamp and payload type. Nothing for a null slot or data, a slot without a session, or a length of 0.
void EncodeH264Nal(VideoSlot* slot, const std::uint8_t* data, std::size_t length, bool marker);

// Cuts one H.263 frame into packets behind a 4-byte mode A header, each beginning at a picture or group-of-blocks
// start code: as many whole groups as fit kH263WindowBytes of data, or one longer group alone. Sends them in order
// with the marker on the last and empties the packet table. A frame that needs more than kH263MaxPackets packets, or
// holds a group longer than a packet's kH263PacketBytes, is dropped whole with a line on standard error. The
// record's data stay the caller's.
void EncodeH263_4(VideoSlot* slot, const VideoFrameInfo* frame);

// Data bytes of the next packet in a window [start, end): the last byte-aligned picture or group-of-blocks start code
// (0x00 0x00 then a byte with its top bit set) that begins at offset 5 or later, all three bytes inside the window;
// the whole window when there is none.
int get_gbsc_bytealigned(const std::uint8_t* start, const std::uint8_t* end);

// Writes the 4-byte RFC 2190 mode A header: all fields 0 but SRC (the frame's source format: 1 sub-QCIF, 2 QCIF and
// any size without a code of its own, 3 CIF, 4 4CIF, 5 16CIF) and P (inter-coded unless `key_flag` is kH263IntraFrame).
void add_rfc2190_header(std::uint8_t* header, const VideoFrameInfo* frame, std::uint32_t key_flag);

}  // namespace media
