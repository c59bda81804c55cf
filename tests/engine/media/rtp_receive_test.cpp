// Reading a call's RTP session as the mixer does, fed by a far end on loopback that writes its own sequence numbers.
// Scenarios:
// - A far end that starts its sequence numbers again under the same SSRC (a new stream after a hold): oRTP takes the
//   new numbers as too old and would refuse the rest of the call; the reading follows the restart after two packets.
// - One late packet among packets in order changes nothing: every packet in order is taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/media/mixer/rtp_channel.h"
#include "support/mixer_fixture.h"

namespace media {
namespace {

constexpr std::uint32_t kSsrc = 0x5eed;
constexpr std::uint32_t kSamplesPerPacket = 160;

class RtpReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    far_end_.open_local([&](std::uint16_t port) {
      session_ = OpenRtpSession({.remote_ip = "127.0.0.1", .remote_port = far_end_.rtp.port(), .local_port = port});
      return session_ != nullptr;
    });
    ASSERT_NE(session_, nullptr);
  }

  // Sends one PCMU packet and reads the session as a mixer round does; the packets taken.
  int send_and_read(std::uint16_t sequence) {
    const std::vector<std::uint8_t> payload(kSamplesPerPacket, 0xff);
    EXPECT_TRUE(
        far_end_.rtp.send_to(far_end_.local_port, media_test::build_rtp(0, sequence, timestamp_, kSsrc, payload)));
    timestamp_ += kSamplesPerPacket;
    int taken = 0;
    ReceiveRtpPackets(session_.get(), state_, [&](RtpSession*, msgb*) { ++taken; });
    return taken;
  }

  // Sends `count` packets numbered from `first`; the packets taken.
  int send_run(std::uint16_t first, int count) {
    int taken = 0;
    for (int index = 0; index < count; ++index) taken += send_and_read(static_cast<std::uint16_t>(first + index));
    return taken;
  }

  media_test::FarEnd far_end_;
  RtpSessionPtr session_;
  RtpReceiveState state_;
  std::uint32_t timestamp_ = 0;
};

TEST_F(RtpReceiveTest, SequenceStartedAgainUnderTheSameSourceIsTakenAfterTwoPackets) {
  ASSERT_EQ(send_run(13400, 20), 20);
  EXPECT_EQ(send_run(227, 20), 18);
}

TEST_F(RtpReceiveTest, OneLatePacketAmongPacketsInOrderChangesNothing) {
  ASSERT_EQ(send_run(100, 20), 20);
  EXPECT_EQ(send_and_read(105), 0);
  EXPECT_EQ(send_run(120, 20), 20);
}

}  // namespace
}  // namespace media
