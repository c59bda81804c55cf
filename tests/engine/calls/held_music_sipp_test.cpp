// Our call to SIPp with the stack, the call handlers and the real media engine (sound device on the private
// PulseAudio server, its microphone fed a tone); the far end's RTP lands on a socket of the test.
// Scenarios (RFC 3264 6.1, 8.4: a sendonly stream is still sent, a resumed one carries the microphone again):
// - SIPp answers our hold receiving only: the media restarts sendonly with the call's "MusicOnHold.raw" from the
//   application's tones; the far end gets PCMU at 20 ms a packet on the RTP clock, without a gap, and the music
//   is far from silence and holds no microphone tone;
// - our resume: the far end gets the microphone again at the same rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/calls/calls.h"
#include "engine/calls/sdp.h"
#include "engine/calls/sound_control.h"
#include "engine/media/codec/g711.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/sound/sound_device.h"
#include "peers/udp_peer.h"
#include "support/call_commands.h"
#include "support/handler_fixture.h"
#include "support/mixer_fixture.h"
#include "support/sound_server.h"
#include "support/sound_signals.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

constexpr double kMicrophoneHz = 1000;
constexpr std::size_t kPackets = 50;      // a second of PCMU
constexpr std::uint32_t kPcmuStep = 160;  // samples of a 20 ms packet on PCMU's 8000 Hz clock

// The stream a far end receives: its packets, with the samples decoded.
struct Received {
  std::vector<media_test::RtpPacket> packets;
  std::vector<std::int16_t> samples;
};

class HeldMusicSipp : public HandlerFixture {
 protected:
  void SetUp() override {
    // The server comes first: our device is its client through PULSE_SERVER.
    ASSERT_NE(media_test::sound_server(), nullptr);
    HandlerFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    media.reset();  // the real engine, not the recording stand-in
    ASSERT_TRUE(media::make_sound_pipes());
    engine::set_sound_application_folder(media_test::bundle_dir());
  }

  void TearDown() override {
    engine::set_sound_application_folder("");
    gConference.reset();
    media::close_sound_pipes();
    HandlerFixture::TearDown();
  }

  // Drops what came so far (the media of the answer before), then takes the next packets of the stream.
  static Received next_packets(peers::UdpPeer& far_end) {
    far_end.receive_all(100ms);
    Received received;
    while (received.packets.size() < kPackets) {
      const auto datagram = far_end.receive(2s);
      if (!datagram) break;
      const auto packets = media_test::rtp_packets({*datagram});
      if (packets.empty() || packets.front().payload_type != 0) continue;
      received.packets.push_back(packets.front());
      std::vector<std::int16_t> samples(packets.front().payload.size());
      media::mulaw_dec(packets.front().payload.data(), samples.size(), samples.data());
      received.samples.insert(received.samples.end(), samples.begin(), samples.end());
    }
    return received;
  }

  // Every packet is the next one of the stream and 20 ms after the one before on the RTP clock.
  static ::testing::AssertionResult at_packet_rate(const Received& received) {
    if (received.packets.size() < kPackets)
      return ::testing::AssertionFailure() << received.packets.size() << " packets of " << kPackets;
    for (std::size_t i = 1; i < received.packets.size(); ++i) {
      const auto& before = received.packets[i - 1];
      const auto& packet = received.packets[i];
      if (static_cast<std::uint16_t>(packet.sequence - before.sequence) != 1 ||
          packet.timestamp - before.timestamp != kPcmuStep || packet.payload.size() != kPcmuStep)
        return ::testing::AssertionFailure()
               << "packet " << i << ": sequence " << before.sequence << " then " << packet.sequence << ", timestamp "
               << before.timestamp << " then " << packet.timestamp << ", " << packet.payload.size() << " bytes";
    }
    return ::testing::AssertionSuccess();
  }

  static double mean_square(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t sample : samples) sum += double(sample) * sample;
    return samples.empty() ? 0 : sum / (double(samples.size()) * 32768.0 * 32768.0);
  }
};

TEST_F(HeldMusicSipp, TheHeldPeerIsSentTheMusicAtThePacketRateAndTheMicrophoneAfterTheResume) {
  media_test::TestPreferences preferences;
  media::SoundDevice device(preferences);
  device.CreateDefaultAU();
  device.TestDefaultAU();
  ASSERT_EQ(device.StartRendering(), 0);
  media_test::MicrophoneFeeder microphone(kMicrophoneHz);
  peers::UdpPeer far_end;
  SippPeer sipp("uas_held_by_us.xml", 0, {{"@rtp_port@", std::to_string(far_end.port())}});
  const placed_call placed = place_call(sipp.uri());
  ASSERT_GT(placed.cid, 0);
  ASSERT_GE(placed.slot, 0);
  call& record = engine::calls[placed.slot];
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_ANSWERED, 8s)) << sipp.log();
  ASSERT_EQ(record.media_running, 1);

  ASSERT_EQ(hold_line(&record), 0);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_ANSWERED, 8s, 2)) << sipp.log();
  EXPECT_EQ(record.hold_state, engine::kHoldSent);
  EXPECT_EQ(record.media_running, 1);
  EXPECT_EQ(record.local_direction, engine::SDP_SENDONLY);
  EXPECT_STREQ(record.local_file, "MusicOnHold.raw");
  const Received held = next_packets(far_end);
  EXPECT_TRUE(at_packet_rate(held));
  const double held_power = mean_square(held.samples);
  EXPECT_GT(held_power, 0.001) << "the music is silent";
  EXPECT_LT(media_test::tone_power(held.samples, kMicrophoneHz), held_power / 20) << "the microphone is sent";

  ASSERT_EQ(unhold_line(&record), 0);
  ASSERT_TRUE(dispatch.run_until_type(sipua::SIPUA_CALL_ANSWERED, 8s, 3)) << sipp.log();
  EXPECT_EQ(record.local_direction, engine::SDP_SENDRECV);
  const Received resumed = next_packets(far_end);
  EXPECT_TRUE(at_packet_rate(resumed));
  const double microphone_power = media_test::tone_power(resumed.samples, kMicrophoneHz);
  EXPECT_GT(microphone_power, 0.001);
  EXPECT_GT(microphone_power, 20 * media_test::tone_power(held.samples, kMicrophoneHz));

  EXPECT_EQ(terminate_call(placed.cid), 0);
  dispatch.run_until([&] { return sipp.finished(0ms); }, 5s);
  EXPECT_TRUE(sipp.finished(1s)) << sipp.log();
  device.StopRendering();
}

}  // namespace
}  // namespace calls_test
