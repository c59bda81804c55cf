// Sending the local-video pipe's frame records.
#include "engine/media/video/local_video.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "engine/media/settings/media_settings.h"
#include "engine/media/video/video_packetizer.h"
#include "engine/media/video/video_timestamp.h"

namespace media {
namespace {

// Takes encoded-frame records from a pipe and sends them on the slot's session. ProcessLocalVideo
// gathers a record in slot.local_header, over several calls if need be, with local_header_fill
// counting the bytes held, and passes a whole one to send_local_frame. The read limit bounds the
// work of one call when the pipe stays full.
constexpr int kLocalReadsPerRound = 4;

void send_local_frame(VideoSlot& slot, const VideoFrameInfo& frame) {
  rtp_vts = video_timestamp(currentVideoFPS, frame.frame_number);
  // Set before either sender runs, as both take the timestamp from the slot.
  slot.video_timestamp = rtp_vts;
  if (frame.codec == kVideoCodecH264) {
    EncodeH264Nal(&slot, frame.data, frame.length, frame.key_or_marker == 1);
  } else if (frame.codec == kVideoCodecH263) {
    EncodeH263_4(&slot, &frame);
  }
  std::free(frame.data);
}

}  // namespace

void ProcessLocalVideo(VideoSlot& slot, int local_pipe) {
  auto* header = reinterpret_cast<std::uint8_t*>(&slot.local_header);
  for (int read_count = 0; read_count < kLocalReadsPerRound; ++read_count) {
    // Asking only for the missing bytes keeps a read out of the next record: with 40-byte records
    // and 25 bytes held, it asks for 15.
    const auto missing = static_cast<std::size_t>(kVideoFrameInfoSize - slot.local_header_fill);
    const ssize_t got = ::read(local_pipe, header + slot.local_header_fill, missing);
    if (got <= 0) return;
    slot.local_header_fill += static_cast<int>(got);
    if (slot.local_header_fill < kVideoFrameInfoSize) continue;
    slot.local_header_fill = 0;
    if (slot.local_header.magic == kVideoFrameMagic) send_local_frame(slot, slot.local_header);
  }
}

}  // namespace media
