// The remote-video queue of a participant slot.
#include "engine/media/video/remote_video.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace media {
namespace {

// Moves frame records from a slot's pipe to the remote-video pipe through a byte queue.
// ReadRemoteVideoHeader gathers a record across calls and queues it, and WriteRemoteVideoQueue
// sends what the pipe accepts. The queue holds the records alone: the frame bytes stay behind
// their data pointer, which the queue owns until the record is written or dropped.
constexpr int kRemoteHeaderReadBytes = 4;
// Pipe writes of up to PIPE_BUF bytes are atomic, so a record never reaches the reader in pieces.
constexpr int kWholeRecordsPerWrite = PIPE_BUF / kVideoFrameInfoSize * kVideoFrameInfoSize;

void empty_queue(RemoteVideoQueue& queue) {
  for (int offset = 0; offset + kVideoFrameInfoSize <= queue.fill; offset += kVideoFrameInfoSize) {
    VideoFrameInfo record;
    std::memcpy(&record, queue.bytes.data() + offset, sizeof record);
    std::free(record.data);
  }
  queue.fill = 0;
}

void queue_record(RemoteVideoQueue& queue, const VideoFrameInfo& record) {
  // The frame's length counts toward the limit although only the record is stored, and the sum is
  // 64-bit because length can use all 32 bits. With 40-byte records and a 1 MiB limit, a fill of
  // 80 and a length of 1048500 make 1048620, so the queue is emptied and the record goes in at
  // offset 0.
  const std::int64_t needed = std::int64_t{queue.fill} + record.length + kVideoFrameInfoSize;
  if (needed > kRemoteVideoQueueBytes) empty_queue(queue);
  std::memcpy(queue.bytes.data() + queue.fill, &record, sizeof record);
  queue.fill += kVideoFrameInfoSize;
}

void write_queue(RemoteVideoQueue& queue, int remote_pipe) {
  int written = 0;
  while (written < queue.fill) {
    // With a PIPE_BUF of 4096 and 40-byte records, a chunk is at most 102 records, or 4080 bytes.
    const int chunk = std::min(kWholeRecordsPerWrite, queue.fill - written);
    const ssize_t result = ::write(remote_pipe, queue.bytes.data() + written, static_cast<std::size_t>(chunk));
    if (result <= 0) break;
    written += static_cast<int>(result);
  }
  // Written records must leave the queue here, or empty_queue would later free data that the
  // pipe's reader now owns.
  std::memmove(queue.bytes.data(), queue.bytes.data() + written, static_cast<std::size_t>(queue.fill - written));
  queue.fill -= written;
}

}  // namespace

void ReadRemoteVideoHeader(VideoSlot& slot, int pipe, int slot_index) {
  auto* header = reinterpret_cast<std::uint8_t*>(&slot.remote_header);
  while (slot.remote_header_fill < kVideoFrameInfoSize) {
    const int wanted = std::min(kRemoteHeaderReadBytes, kVideoFrameInfoSize - slot.remote_header_fill);
    const ssize_t got = ::read(pipe, header + slot.remote_header_fill, static_cast<std::size_t>(wanted));
    if (got <= 0) return;
    slot.remote_header_fill += static_cast<int>(got);
  }
  slot.remote_header_fill = 0;
  if (slot.remote_header.magic != kVideoFrameMagic) {
    empty_queue(slot.remote_queue);
    return;
  }
  slot.remote_header.participant = static_cast<std::uint32_t>(slot_index);
  queue_record(slot.remote_queue, slot.remote_header);
}

void WriteRemoteVideoQueue(VideoSlot& slot, int remote_pipe) { write_queue(slot.remote_queue, remote_pipe); }

void removeVideoGarbage(VideoSlot& slot) {
  empty_queue(slot.remote_queue);
  slot.remote_header_fill = 0;
}

}  // namespace media
