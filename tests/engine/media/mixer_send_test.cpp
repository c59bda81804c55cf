// What the mixer sends, caught by a raw UDP socket as the far end (not oRTP's receive side).
// Scenarios (RFC 3550 5.1 header fields; RFC 2833 3.5, 3.6 telephone events; RFC 3551 frame sizes):
// - Per codec: the negotiated payload type, sequence numbers one apart, the timestamp one frame apart, one frame's
//   payload per packet.
// - A key: 9 telephone-event packets over 5 rounds, durations 0 to 640, the marker on the first three, the end bit on
//   the last three, one frozen timestamp; voice resumes with the timestamp of its round, the clock having run on
//   through the key (RFC 4733 2.5.1.2).
// - A call that joins while the microphone has long been running is sent nothing captured before it joined.
// - Two calls, one sendonly or in transfer mode 1: the key reaches the other only. None eligible: dropped.
// - recvonly and inactive calls are sent nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "engine/media/codec/g711.h"
#include "support/mixer_fixture.h"
#include "support/signals.h"

namespace media_test {
namespace {

using namespace std::chrono_literals;

constexpr int kTelephoneEvent = 101;

std::vector<RtpPacket> of_type(const std::vector<RtpPacket>& packets, int payload_type) {
  std::vector<RtpPacket> kept;
  std::copy_if(packets.begin(), packets.end(), std::back_inserter(kept),
               [&](const RtpPacket& packet) { return packet.payload_type == payload_type; });
  return kept;
}

struct SendCase {
  const char* name;
  int payload_type;
  const char* rtpmap;
  std::size_t payload_bytes;
};

TEST(MixerSendTest, EachCodecSendsOneFramePerPacketWithSteadyNumbering) {
  const SendCase cases[] = {
      {"PCMU", 0, "", 160},
      {"PCMA", 8, "", 160},
      {"GSM", 3, "", 33},
      {"G722", 9, "", 160},
      {"G726-32", 97, "a=rtpmap:97 G726-32/8000", 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MixerFixture mixer;
    FarEnd far_end;
    auto record = make_call(far_end, c.payload_type, c.rtpmap);
    ASSERT_EQ(mixer.add(*record, far_end), 1);
    mixer.play_microphone(tone(440, 0.5));
    const auto packets = of_type(rtp_packets(far_end.rtp.receive_all(600ms)), c.payload_type);
    ASSERT_GE(packets.size(), 20u);
    for (std::size_t i = 1; i < packets.size(); ++i) {
      EXPECT_EQ(static_cast<std::uint16_t>(packets[i].sequence - packets[i - 1].sequence), 1);
      EXPECT_EQ(packets[i].timestamp - packets[i - 1].timestamp, 160u);
      EXPECT_EQ(packets[i].payload.size(), c.payload_bytes);
      EXPECT_EQ(packets[i].ssrc, packets[0].ssrc);
      EXPECT_FALSE(packets[i].marker);
    }
  }
}

TEST(MixerSendTest, AKeyIsNinePacketsOverFiveRoundsAndVoiceResumes) {
  MixerFixture mixer;
  FarEnd far_end;
  auto record = make_call(far_end, 0);
  ASSERT_EQ(mixer.add(*record, far_end), 1);
  mixer.play_microphone(tone(440, 0.1));
  far_end.rtp.receive_all(200ms);
  mixer.engine.SendDTMF(5);
  mixer.play_microphone(tone(440, 0.3));
  const auto packets = rtp_packets(far_end.rtp.receive_all(500ms));

  const auto events = of_type(packets, kTelephoneEvent);
  ASSERT_EQ(events.size(), 9u);
  const std::uint16_t durations[] = {0, 0, 0, 160, 320, 480, 640, 640, 640};
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(events[i].payload.size(), 4u);
    EXPECT_EQ(events[i].payload[0], 5);
    EXPECT_EQ(events[i].payload[1], i >= 6 ? 0x8A : 0x0A);
    EXPECT_EQ((events[i].payload[2] << 8) | events[i].payload[3], durations[i]);
    EXPECT_EQ(events[i].marker, i < 3);
    EXPECT_EQ(events[i].timestamp, events[0].timestamp);
  }
  const auto last_event = std::find_if(packets.begin(), packets.end(), [&](const RtpPacket& packet) {
    return packet.payload_type == kTelephoneEvent && packet.sequence == events.back().sequence;
  });
  const auto voice_after =
      std::find_if(last_event, packets.end(), [](const RtpPacket& packet) { return packet.payload_type == 0; });
  ASSERT_NE(voice_after, packets.end());
  // The voice clock ran on through the key's five rounds.
  EXPECT_EQ(voice_after->timestamp, events[0].timestamp + 5 * 160);
  const auto voice_before =
      std::find_if(packets.rbegin(), std::make_reverse_iterator(last_event),
                   [&](const RtpPacket& p) { return p.payload_type == 0 && p.sequence < events[0].sequence; });
  if (voice_before != std::make_reverse_iterator(last_event)) {
    EXPECT_EQ(voice_before->timestamp + 160, events[0].timestamp);
  }
}

TEST(MixerSendTest, KeysGoOnlyToCallsThatHearTheMicrophone) {
  struct KeyCase {
    const char* name;
    int other_direction;
    int other_mode;
  };
  const KeyCase cases[] = {{"other sendonly", 1, 0}, {"other in transfer mode 1", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MixerFixture mixer;
    FarEnd far_talk, far_other;
    auto talk = make_call(far_talk, 0);
    auto other = make_call(far_other, 0);
    other->local_direction = c.other_direction;
    other->ext_mode = c.other_mode;
    ASSERT_EQ(mixer.add(*talk, far_talk), 1);
    ASSERT_EQ(mixer.add(*other, far_other), 2);
    mixer.engine.SendDTMF(1);
    mixer.play_microphone(tone(440, 0.3));
    EXPECT_EQ(of_type(rtp_packets(far_talk.rtp.receive_all(500ms)), kTelephoneEvent).size(), 9u);
    EXPECT_TRUE(of_type(rtp_packets(far_other.rtp.receive_all(50ms)), kTelephoneEvent).empty());
  }
}

TEST(MixerSendTest, AKeyNobodyCanHearIsDroppedAndTheNextCallGetsNone) {
  MixerFixture mixer;
  FarEnd far_held, far_next;
  auto held = make_call(far_held, 0);
  held->local_direction = 1;
  ASSERT_EQ(mixer.add(*held, far_held), 1);
  mixer.engine.SendDTMF(7);
  mixer.play_microphone(tone(440, 0.2));
  EXPECT_TRUE(of_type(rtp_packets(far_held.rtp.receive_all(400ms)), kTelephoneEvent).empty());

  auto next = make_call(far_next, 0);
  ASSERT_EQ(mixer.add(*next, far_next), 2);
  mixer.play_microphone(tone(440, 0.2));
  const auto packets = rtp_packets(far_next.rtp.receive_all(400ms));
  EXPECT_TRUE(of_type(packets, kTelephoneEvent).empty());
  EXPECT_FALSE(of_type(packets, 0).empty());
}

TEST(MixerSendTest, RecvonlyAndInactiveCallsAreSentNothing) {
  for (int direction : {2, 3}) {
    SCOPED_TRACE(direction);
    MixerFixture mixer;
    FarEnd far_end;
    auto record = make_call(far_end, 3);  // GSM would send a silent frame for an empty one
    record->local_direction = direction;
    ASSERT_EQ(mixer.add(*record, far_end), 1);
    mixer.play_microphone(tone(440, 0.3));
    EXPECT_TRUE(of_type(rtp_packets(far_end.rtp.receive_all(400ms)), 3).empty());
  }
}

TEST(MixerSendTest, ACallIsSentNothingCapturedBeforeItJoined) {
  MixerFixture mixer;
  ASSERT_TRUE(mixer.engine.StartMixerThread());
  const std::vector<std::int16_t> before(8000, 8000);  // one second of a level the call's audio never has
  mixer.play_microphone(before);
  ASSERT_TRUE(mixer.microphone_taken_in());  // before the call comes

  FarEnd far_end;
  auto record = make_call(far_end, 0);
  ASSERT_EQ(mixer.add(*record, far_end), 1);
  mixer.play_microphone(std::vector<std::int16_t>(4000, 0));
  const auto packets = of_type(rtp_packets(far_end.rtp.receive_all(600ms)), 0);
  ASSERT_FALSE(packets.empty());
  const std::uint8_t old_code = media::s16_to_ulaw(8000);
  std::size_t old_packets = 0;
  for (const RtpPacket& packet : packets)
    old_packets += std::count(packet.payload.begin(), packet.payload.end(), old_code) > 0 ? 1 : 0;
  EXPECT_EQ(old_packets, 0u) << "of " << packets.size();
  EXPECT_LE(packets.size(), 25u);
}

}  // namespace
}  // namespace media_test
