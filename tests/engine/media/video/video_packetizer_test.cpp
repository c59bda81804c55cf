// H.263 (RFC 2190 mode A) and H.264 (RFC 6184 single NAL unit) packetization, and the video RTP clock.
// Scenarios: windows of 750 bytes cut at the last byte-aligned start code (RFC 2190 5.1: packets start at picture or
// GOB boundaries), a group longer than the window sent whole in one packet, the marker on the last packet only (RFC
// 2190 3); the mode A header's SRC (sub-QCIF to 16CIF) and P fields by picture size and key flag (RFC 2190 5.1); a
// frame needing more than 768 packets, or with a group longer than a packet, is dropped, one needing 768 is sent; a
// start code in the window's last two bytes is not read past the frame; one H.264 NAL unit is one packet (RFC
// 6184 5.6); nothing is sent without a session, data or length; timestamp steps at 15, 2, 1 and 0 frames a second.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capturing_sender.h"
#include "engine/media/video/video.h"

namespace {

using namespace media;
using video_test::CapturingSender;

// A slot on the heap (it holds megabytes of tables) with a capturing session.
struct SlotFixture : testing::Test {
  SlotFixture() {
    slot->session = &sender;
    slot->video_payload = 34;
    slot->video_timestamp = 6000;
  }
  CapturingSender sender;
  std::unique_ptr<VideoSlot> slot = std::make_unique<VideoSlot>();
};

// A frame of `size` bytes of 0x55 with the picture start code in front; its bytes are in an exact heap block so that
// a read past the end is caught.
struct Frame {
  Frame(std::size_t size, std::uint32_t width = 352, std::uint32_t height = 288) : bytes(new std::uint8_t[size]) {
    std::memset(bytes.get(), 0x55, size);
    if (size >= 3) std::memcpy(bytes.get(), "\x00\x00\x80", 3);
    info = {kVideoFrameMagic, 1, 0, kH263IntraFrame, width, height, kVideoCodecH263, static_cast<std::uint32_t>(size),
            bytes.get()};
  }
  void start_code_at(std::size_t offset) { std::memcpy(bytes.get() + offset, "\x00\x00\x83", 3); }
  // `count` groups of one window each.
  static Frame of_groups(int count) {
    Frame frame(std::size_t(count) * kH263WindowBytes);
    for (int group = 1; group < count; ++group) frame.start_code_at(std::size_t(group) * kH263WindowBytes);
    return frame;
  }
  std::unique_ptr<std::uint8_t[]> bytes;
  VideoFrameInfo info;
};

std::vector<std::size_t> sizes_of(const std::vector<video_test::SentPacket>& packets) {
  std::vector<std::size_t> sizes;
  for (const auto& packet : packets) sizes.push_back(packet.payload.size());
  return sizes;
}

using H263Packetizer = SlotFixture;

TEST_F(H263Packetizer, CutsWindowsAtStartCodesAndMarksTheLastPacket) {
  struct Case {
    const char* name;
    std::size_t frame_bytes;
    std::vector<std::size_t> start_codes;
    std::vector<std::size_t> packet_bytes;  // with the 4-byte header
  };
  const std::vector<Case> cases = {
      {"no start code after the first: one group", 1500, {}, {1504}},
      {"start code at 600, then a group longer than the window", 1500, {600}, {604, 904}},
      {"two start codes in one window: the later one", 1000, {200, 700}, {704, 304}},
      {"start code before offset 5 is not a cut", 800, {3}, {804}},
      {"group longer than the window, up to the next start", 2400, {1700, 1900}, {1704, 204, 504}},
      {"next start code just past the window", 1000, {749}, {753, 255}},
      {"frame shorter than a window", 300, {}, {304}},
      {"frame of exactly one window", 750, {}, {754}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sender.packets.clear();
    Frame frame(test.frame_bytes);
    for (std::size_t offset : test.start_codes) frame.start_code_at(offset);
    testing::internal::CaptureStderr();
    EncodeH263_4(slot.get(), &frame.info);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sizes_of(sender.packets), test.packet_bytes);
    std::size_t offset = 0;
    for (std::size_t index = 0; index < sender.packets.size(); ++index) {
      const auto& packet = sender.packets[index];
      EXPECT_EQ(packet.marker, index + 1 == sender.packets.size());
      EXPECT_EQ(packet.timestamp, 6000u);
      EXPECT_EQ(packet.payload_type, 34);
      ASSERT_EQ(0, std::memcmp(packet.payload.data() + 4, frame.bytes.get() + offset, packet.payload.size() - 4));
      offset += packet.payload.size() - 4;
    }
    EXPECT_EQ(offset, test.frame_bytes) << "every byte sent once, in order";
    EXPECT_EQ(slot->packets.count, 0) << "the table is emptied";
  }
}

TEST_F(H263Packetizer, ModeAHeaderCarriesSourceFormatAndCodingType) {
  struct Case {
    std::uint32_t width, height, key_flag;
    std::uint8_t second_byte;
  };
  const Case cases[] = {
      {176, 144, kH263IntraFrame, 0x40}, {176, 144, kH263InterFrame, 0x50},   {352, 288, kH263IntraFrame, 0x60},
      {352, 288, kH263InterFrame, 0x70}, {704, 576, kH263IntraFrame, 0x80},   {704, 576, kH263InterFrame, 0x90},
      {128, 96, kH263IntraFrame, 0x20},  {1408, 1152, kH263InterFrame, 0xB0}, {0, 0, kH263IntraFrame, 0x40},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.width << "x" << test.height << " flag " << test.key_flag);
    sender.packets.clear();
    Frame frame(100, test.width, test.height);
    frame.info.key_or_marker = test.key_flag;
    EncodeH263_4(slot.get(), &frame.info);
    ASSERT_EQ(sender.packets.size(), 1u);
    const auto& payload = sender.packets[0].payload;
    EXPECT_EQ(payload[0], 0);
    EXPECT_EQ(payload[1], test.second_byte);
    EXPECT_EQ(payload[2], 0);
    EXPECT_EQ(payload[3], 0);
  }
}

TEST_F(H263Packetizer, FrameBeyondThePacketTableIsDroppedWhole) {
  Frame too_long = Frame::of_groups(kH263MaxPackets + 1);
  testing::internal::CaptureStderr();
  EncodeH263_4(slot.get(), &too_long.info);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("more than 768 packets, dropped"), std::string::npos);
  EXPECT_TRUE(sender.packets.empty());
  EXPECT_EQ(slot->packets.count, 0);

  Frame fits = Frame::of_groups(kH263MaxPackets);
  EncodeH263_4(slot.get(), &fits.info);
  EXPECT_EQ(sender.packets.size(), static_cast<std::size_t>(kH263MaxPackets));
}

TEST_F(H263Packetizer, FrameWithAGroupLongerThanAPacketIsDroppedWhole) {
  Frame too_long(kH263PacketBytes);
  testing::internal::CaptureStderr();
  EncodeH263_4(slot.get(), &too_long.info);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("longer than 3996 bytes, dropped"), std::string::npos);
  EXPECT_TRUE(sender.packets.empty());
  EXPECT_EQ(slot->packets.count, 0);

  Frame fits(kH263PacketBytes - kRfc2190HeaderBytes);
  EncodeH263_4(slot.get(), &fits.info);
  EXPECT_EQ(sizes_of(sender.packets), std::vector<std::size_t>{kH263PacketBytes});
}

TEST_F(H263Packetizer, StartCodeInTheLastTwoBytesIsNotReadPastTheFrame) {
  Frame frame(40);
  frame.bytes[38] = 0;
  frame.bytes[39] = 0;
  EncodeH263_4(slot.get(), &frame.info);
  EXPECT_EQ(sizes_of(sender.packets), std::vector<std::size_t>{44});
}

TEST_F(H263Packetizer, NothingWithoutSessionOrFrame) {
  Frame frame(100);
  EncodeH263_4(nullptr, &frame.info);
  EncodeH263_4(slot.get(), nullptr);
  frame.info.data = nullptr;
  EncodeH263_4(slot.get(), &frame.info);
  EXPECT_TRUE(sender.packets.empty());
}

using H264Packetizer = SlotFixture;

TEST_F(H264Packetizer, OneNalUnitIsOnePacketWithTheSlotsClockAndTheMarkerGiven) {
  slot->video_payload = 125;
  const std::uint8_t nal[] = {0x65, 0x88, 0x84, 0x00, 0x21};
  EncodeH264Nal(slot.get(), nal, sizeof nal, true);
  EncodeH264Nal(slot.get(), nal, 1, false);
  ASSERT_EQ(sender.packets.size(), 2u);
  EXPECT_EQ(sender.packets[0].payload, std::vector<std::uint8_t>(nal, nal + sizeof nal));
  EXPECT_TRUE(sender.packets[0].marker);
  EXPECT_FALSE(sender.packets[1].marker);
  for (const auto& packet : sender.packets) {
    EXPECT_EQ(packet.timestamp, 6000u);
    EXPECT_EQ(packet.payload_type, 125);
  }
}

TEST_F(H264Packetizer, NothingWithoutSessionDataOrLength) {
  const std::uint8_t nal[] = {0x41, 0x9a};
  EncodeH264Nal(nullptr, nal, sizeof nal, true);
  EncodeH264Nal(slot.get(), nullptr, sizeof nal, true);
  EncodeH264Nal(slot.get(), nal, 0, true);
  slot->session = nullptr;
  EncodeH264Nal(slot.get(), nal, sizeof nal, true);
  EXPECT_TRUE(sender.packets.empty());
}

TEST(VideoTimestamp, StepsByFrameRate) {
  struct Case {
    int frames_per_second;
    std::uint32_t step;
  };
  for (Case test : {Case{15, 6000}, Case{2, 45000}, Case{1, 90000}, Case{0, 90000}, Case{-5, 90000}}) {
    SCOPED_TRACE(test.frames_per_second);
    EXPECT_EQ(video_timestamp(test.frames_per_second, 0), 0u);
    EXPECT_EQ(video_timestamp(test.frames_per_second, 1), test.step);
    EXPECT_EQ(video_timestamp(test.frames_per_second, 7), 7 * test.step);
  }
  EXPECT_EQ(video_timestamp(15, 1000000), static_cast<std::uint32_t>(6000ull * 1000000)) << "wraps at 2^32";
}

TEST(VideoFormat, PictureSizes) {
  EXPECT_EQ(GetVideoWidthForFormat(0), 176);
  EXPECT_EQ(GetVideoHeightForFormat(0), 144);
  EXPECT_EQ(GetVideoWidthForFormat(1), 352);
  EXPECT_EQ(GetVideoHeightForFormat(1), 288);
  EXPECT_EQ(GetVideoWidthForFormat(2), 704);
  EXPECT_EQ(GetVideoHeightForFormat(2), 576);
  EXPECT_EQ(GetVideoWidthForFormat(3), 0);
  EXPECT_EQ(GetVideoHeightForFormat(-1), 0);
}

}  // namespace
