// The mixer's video steps (round steps 2, 4 and 5) on its own slots and real non-blocking pipes.
// Scenarios: remote headers with the magic are stamped with their slot and queued, also when they arrive in pieces;
// another magic drops the header and empties the queue; the 1 MiB rule empties the queue before a header that would
// pass it; queues go to the remote-video pipe in slot order, in whole records, and what a full pipe does not take
// stays queued in order; local records go to the first slot with a video session, at most 4 a round, by codec, with
// the timestamp of their frame number, and their data are freed; without a video session the local pipe is not read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "capturing_sender.h"
#include "engine/media/mixer/participant.h"
#include "engine/media/mixer/video_hooks.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/video/video.h"
#include "peers/unique_fd.h"

namespace {

using namespace media;
using video_test::CapturingSender;

// Both ends are non-blocking, so a read from an empty pipe or a write to a full one returns at
// once instead of hanging the test, although the other end is still open.
struct Pipe {
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    read_end = peers::UniqueFd(fds[0]);
    write_end = peers::UniqueFd(fds[1]);
  }
  void write(const void* bytes, std::size_t size) const {
    ASSERT_EQ(::write(write_end.get(), bytes, size), static_cast<ssize_t>(size));
  }
  void write(const VideoFrameInfo& record) const { write(&record, sizeof record); }
  // Drains the pipe: the loop ends at the first read that does not give a whole record, normally
  // the one that finds the pipe empty. Each record carries only a pointer to its data, so the
  // caller has to free what it gets here.
  std::vector<VideoFrameInfo> read_records() const {
    std::vector<VideoFrameInfo> records;
    VideoFrameInfo record;
    while (::read(read_end.get(), &record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
      records.push_back(record);
    }
    return records;
  }
  peers::UniqueFd read_end;
  peers::UniqueFd write_end;
};

// A record whose data is a fresh malloc block of `length` bytes of `fill`, as a writer of the video pipes hands out.
VideoFrameInfo record(std::uint32_t frame_number, std::uint32_t codec, std::uint32_t length, std::uint8_t fill = 0x11,
                      std::uint32_t flag = 1) {
  // A length of 0 still allocates one byte, so the pointer can be used and freed like that of any
  // other record.
  auto* data = static_cast<std::uint8_t*>(std::malloc(length == 0 ? 1 : length));
  std::memset(data, fill, length);
  // The participant field starts as 99, a value none of the three test slots has, so a test can
  // see that the mixer replaced it with the slot's index.
  return {kVideoFrameMagic, frame_number, 99, flag, 352, 288, codec, length, data};
}

void free_data(const std::vector<VideoFrameInfo>& records) {
  for (const VideoFrameInfo& each : records) std::free(each.data);
}

// The mixer's own slots, the first three with a video pipe each; the round's video pipes are the test's.
struct Slots : testing::Test {
  static constexpr int kSlots = 3;
  Slots() {
    // Each slot borrows the read end for the length of one test; the Pipe object stays its owner,
    // which is why the destructor releases it instead of letting both close it.
    for (int index = 0; index < kSlots; ++index)
      gParticipants[index].video_pipe[kPipeRead].reset(pipes[index].read_end.get());
  }
  ~Slots() override {
    // The slots are globals that outlive the fixture, so whatever a test leaves behind has to go:
    // queued records with their data, a session pointer to a sender on the finished test's stack,
    // and a half-read local header.
    for (CParticipant& participant : gParticipants) {
      removeVideoGarbage(participant.video);
      participant.video.session = nullptr;
      participant.video.local_header_fill = 0;
      // Lent by the test's pipes, which close it.
      participant.video_pipe[kPipeRead].release();
    }
    // The pipes behind these descriptors were locals of the test body and are closed by now; -1
    // keeps a later test from using a reused number.
    gPipeVideoLocal[kPipeRead] = -1;
    gPipeVideoRemote[kPipeWrite] = -1;
  }
  VideoSlot& slot(int index) { return gParticipants[static_cast<std::size_t>(index)].video; }
  void read_header(int index) { ReadRemoteVideoHeader(gParticipants[static_cast<std::size_t>(index)], index); }
  void write_remote(const Pipe& remote) {
    // The step takes its pipe from this global, so it is set again before every call.
    gPipeVideoRemote[kPipeWrite] = remote.write_end.get();
    WriteRemoteVideo();
  }
  void send_local(const Pipe& local) {
    gPipeVideoLocal[kPipeRead] = local.read_end.get();
    SendLocalVideo();
  }
  // Copies the queue's bytes out as records, which lie back to back from the start of the buffer.
  // The copies share their data pointers with the queue, which still owns them, so callers must
  // not free them.
  std::vector<VideoFrameInfo> queued(int index) {
    const RemoteVideoQueue& queue = slot(index).remote_queue;
    std::vector<VideoFrameInfo> records(static_cast<std::size_t>(queue.fill / kVideoFrameInfoSize));
    if (!records.empty()) std::memcpy(records.data(), queue.bytes.data(), records.size() * sizeof(VideoFrameInfo));
    return records;
  }

  Pipe pipes[kSlots];
};

using RemoteVideo = Slots;

TEST_F(RemoteVideo, HeaderWithMagicIsStampedAndQueuedAlsoInPieces) {
  VideoFrameInfo first = record(1, kVideoCodecH264, 10);
  VideoFrameInfo second = record(2, kVideoCodecH263, 20);
  pipes[1].write(first);
  read_header(1);
  // The second header arrives as 13 bytes and then the rest. The first part waits in the slot,
  // counted by remote_header_fill, and the count returns to 0 once the header is complete and
  // queued.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&second);
  pipes[1].write(bytes, 13);
  read_header(1);
  EXPECT_EQ(slot(1).remote_header_fill, 13);
  pipes[1].write(bytes + 13, sizeof second - 13);
  read_header(1);

  auto records = queued(1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].frame_number, 1u);
  EXPECT_EQ(records[1].frame_number, 2u);
  for (const auto& each : records) EXPECT_EQ(each.participant, 1u);
  // The same pointer comes out as went in: the payload itself is not copied on its way through the
  // queue.
  EXPECT_EQ(records[1].data, second.data);
  EXPECT_EQ(slot(1).remote_header_fill, 0);
}

TEST_F(RemoteVideo, OtherMagicIsDroppedAndEmptiesTheQueue) {
  pipes[0].write(record(1, kVideoCodecH264, 10));
  read_header(0);
  // The data pointer is null, so the test allocates nothing for a header that will be dropped.
  VideoFrameInfo forged{0xdeadbeef, 2, 0, 1, 352, 288, kVideoCodecH264, 10, nullptr};
  pipes[0].write(forged);
  read_header(0);
  EXPECT_TRUE(queued(0).empty()) << "the queued record's data is freed (LeakSanitizer checks)";
  // A good record after the bad one is queued normally, which shows that the dropped header was
  // consumed whole and the next read starts on a record boundary.
  pipes[0].write(record(3, kVideoCodecH264, 10));
  read_header(0);
  ASSERT_EQ(queued(0).size(), 1u);
  EXPECT_EQ(queued(0)[0].frame_number, 3u);
}

TEST_F(RemoteVideo, QueueIsEmptiedBeforeAHeaderThatWouldPassOneMebibyte) {
  // The limit counts the headers as well as the length. The first record takes one header and no
  // data, the second one header plus `room` bytes, which adds up to exactly
  // kRemoteVideoQueueBytes, so both stay; one byte more empties the queue first.
  const std::uint32_t room = kRemoteVideoQueueBytes - 2 * kVideoFrameInfoSize;
  struct Case {
    const char* name;
    std::uint32_t second_length;
    std::vector<std::uint32_t> frames_left;
  };
  // In the last case a 32-bit sum of length and header size would wrap to a small number and seem
  // to fit. A record too big for the limit on its own is still queued, after the older ones have
  // gone.
  const Case cases[] = {
      {"exactly fits", room, {1, 2}}, {"one byte more", room + 1, {2}}, {"length near 2^32", 0xffffffff, {2}}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    removeVideoGarbage(slot(2));
    pipes[2].write(record(1, kVideoCodecH263, 0));
    read_header(2);
    // Only the length field claims the size; the block behind it is a single byte, so no case
    // allocates a mebibyte or more.
    VideoFrameInfo big = record(2, kVideoCodecH263, 0);
    big.length = test.second_length;
    pipes[2].write(big);
    read_header(2);
    std::vector<std::uint32_t> frames;
    for (const auto& each : queued(2)) frames.push_back(each.frame_number);
    EXPECT_EQ(frames, test.frames_left);
  }
}

TEST_F(RemoteVideo, QueuesGoOutInSlotOrderInWholeRecords) {
  // The slots are filled in the order 2, 0, 1, so the sorted result below can come only from the
  // order in which the step visits them, not from arrival.
  for (int index : {2, 0, 1}) {
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
      pipes[index].write(record(static_cast<std::uint32_t>(index) * 100 + frame, kVideoCodecH264, 4));
      read_header(index);
    }
  }
  Pipe remote;
  write_remote(remote);
  auto records = remote.read_records();
  std::vector<std::uint32_t> frames;
  for (const auto& each : records) frames.push_back(each.frame_number);
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{0, 1, 2, 100, 101, 102, 200, 201, 202}));
  for (int index = 0; index < kSlots; ++index) EXPECT_EQ(slot(index).remote_queue.fill, 0);
  free_data(records);
}

TEST_F(RemoteVideo, FullPipeKeepsTheRestQueuedInOrder) {
  constexpr std::uint32_t kRecords = 3000;  // more than a pipe holds
  // Each record is read as soon as it is written, so the slot's own pipe never fills, and length 0
  // keeps the queue below its size limit.
  for (std::uint32_t frame = 0; frame < kRecords; ++frame) {
    pipes[0].write(record(frame, kVideoCodecH264, 0));
    read_header(0);
  }
  Pipe remote;
  ASSERT_GT(::fcntl(remote.write_end.get(), F_SETPIPE_SZ, 4096), 0);
  std::vector<VideoFrameInfo> received;
  // The round limit turns a queue that stops moving into a failed size check below instead of an
  // endless loop.
  for (int round = 0; round < 1000 && received.size() < kRecords; ++round) {
    write_remote(remote);
    // A remainder here would mean that part of a record had been written, and the reader would
    // lose its place in the stream.
    EXPECT_EQ(slot(0).remote_queue.fill % kVideoFrameInfoSize, 0);
    auto records = remote.read_records();
    received.insert(received.end(), records.begin(), records.end());
  }
  ASSERT_EQ(received.size(), kRecords);
  for (std::uint32_t frame = 0; frame < kRecords; ++frame) ASSERT_EQ(received[frame].frame_number, frame);
  free_data(received);
}

using LocalVideo = Slots;

TEST_F(LocalVideo, RecordsGoToTheFirstVideoSlotByCodecWithTheirTimestamp) {
  CapturingSender second;
  CapturingSender third;
  // Slot 0 has no session, so slot 1 is the first that can send; slot 2 could send too but must
  // get nothing.
  slot(1).session = &second;
  slot(1).video_payload = 125;
  slot(2).session = &third;
  currentVideoFPS = 15;
  Pipe local;
  local.write(record(3, kVideoCodecH264, 5, 0x65, 0));
  local.write(record(3, kVideoCodecH264, 7, 0x41, 1));
  // The record with the wrong magic sends nothing, yet it uses up one of the round's four reads.
  VideoFrameInfo forged{0x12345678, 9, 0, 1, 352, 288, kVideoCodecH264, 3, nullptr};
  local.write(forged);
  local.write(record(4, kVideoCodecH263Plus, 9));
  local.write(record(5, kVideoCodecH263, 1600, 0x55, kH263InterFrame));

  send_local(local);
  ASSERT_EQ(second.packets.size(), 2u) << "four reads in a round: the fifth record waits";
  EXPECT_EQ(second.packets[0].payload, std::vector<std::uint8_t>(5, 0x65));
  EXPECT_FALSE(second.packets[0].marker);
  EXPECT_TRUE(second.packets[1].marker);
  for (const auto& packet : second.packets) {
    // At 15 frames a second one frame is 90000 / 15 = 6000 ticks, so frame 3 is stamped 18000, and
    // frames 4 and 5 below give 24000 and 30000. Both NAL units of frame 3 share one timestamp.
    EXPECT_EQ(packet.timestamp, 18000u);
    EXPECT_EQ(packet.payload_type, 125);
  }
  EXPECT_EQ(rtp_vts, 24000u) << "the H.263+ record sets the clock but is not sent";

  send_local(local);
  ASSERT_EQ(second.packets.size(), 3u) << "1600 bytes of H.263 without a group start: one packet";
  EXPECT_EQ(second.packets[2].timestamp, 30000u);
  // The second byte of the RFC 2190 header: 0x60 for the CIF source format plus 0x10 for an
  // inter-coded picture.
  EXPECT_EQ(second.packets[2].payload[1], 0x70);
  EXPECT_TRUE(second.packets[2].marker);
  EXPECT_EQ(slot(1).video_timestamp, 30000u);
  EXPECT_TRUE(third.packets.empty());
}

TEST_F(LocalVideo, RecordInPiecesIsSentWhenWhole) {
  CapturingSender sender;
  slot(0).session = &sender;
  Pipe local;
  VideoFrameInfo frame = record(1, kVideoCodecH264, 4);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&frame);
  local.write(bytes, 10);
  send_local(local);
  EXPECT_TRUE(sender.packets.empty());
  // The ten bytes are kept in the slot between rounds; the second call reads only what is still
  // lacking and then sends.
  EXPECT_EQ(slot(0).local_header_fill, 10);
  local.write(bytes + 10, sizeof frame - 10);
  send_local(local);
  EXPECT_EQ(sender.packets.size(), 1u);
}

TEST_F(LocalVideo, WithoutAVideoSessionThePipeIsNotRead) {
  Pipe local;
  VideoFrameInfo frame = record(1, kVideoCodecH264, 4);
  local.write(frame);
  send_local(local);
  // The record is still in the pipe and nobody has taken over its data, so the test reads it back
  // and frees it.
  auto left = local.read_records();
  ASSERT_EQ(left.size(), 1u);
  free_data(left);
}

}  // namespace
