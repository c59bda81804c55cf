// The mixer round's one wait over real pipes and a real RTP session on loopback: it must wake for every source of
// work, since a source it does not watch is served only when the idle wait runs out.
// Scenarios:
// - A command, microphone audio, decoded far-end audio, and a datagram on the RTP socket of a sendrecv or recvonly
//   call each end the wait at once and are reported as what they are; only the command and the audio pipe belong to
//   the round's read set.
// - A datagram for a sendonly or inactive call does not wake it: such a call's packets are not received.
// - Readable descriptors of the read set come in ascending order.
#include "engine/media/mixer/round_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/media/mixer/participant_slots.h"
#include "engine/media/mixer/rtp_channel.h"
#include "engine/media/pipes/media_pipes.h"
#include "support/mixer_fixture.h"

namespace media {
namespace {

// Long enough that a wait which misses its source visibly runs out instead of waking.
constexpr int kLongWaitMs = 5000;

class RoundWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(make_sound_pipes());
    InitParticipantsStorage();
    CParticipant& slot = gParticipants[0];
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    slot.audio_pipe[kPipeRead].reset(ends[kPipeRead]);
    slot.audio_pipe[kPipeWrite].reset(ends[kPipeWrite]);
    far_end.open_local([&](std::uint16_t port) {
      slot.audio_session =
          OpenRtpSession({.remote_ip = "127.0.0.1", .remote_port = far_end.rtp.port(), .local_port = port});
      return slot.audio_session != nullptr;
    });
    ASSERT_NE(slot.audio_session, nullptr);
  }
  void TearDown() override {
    InitParticipantsStorage();
    close_sound_pipes();
  }

  media_test::FarEnd far_end;
  RoundWait round_wait;
};

void write_bytes(int fd, std::size_t bytes) {
  const std::vector<std::uint8_t> data(bytes, 1);
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(bytes));
}

TEST_F(RoundWaitTest, EachSourceOfWorkEndsTheWaitAndIsReportedAsItself) {
  struct Case {
    const char* name;
    int direction;
    std::function<void(media_test::FarEnd&)> make_work;
    bool microphone;
    bool packets;
    std::vector<WakeSource> read_set;
  };
  const Case cases[] = {
      {"command",
       kDirectionSendRecv,
       [](media_test::FarEnd&) { write_bytes(gPipeToMixer[kPipeWrite], 32); },
       false,
       false,
       {WakeSource::kCommand}},
      {"microphone",
       kDirectionSendRecv,
       [](media_test::FarEnd&) { write_bytes(soundFromMic[kPipeWrite], 320); },
       true,
       false,
       {}},
      {"decoded far end",
       kDirectionSendRecv,
       [](media_test::FarEnd&) { write_bytes(gParticipants[0].audio_pipe[kPipeWrite].get(), 320); },
       false,
       false,
       {WakeSource::kAudioPipe}},
      {"datagram, sendrecv",
       kDirectionSendRecv,
       [](media_test::FarEnd& peer) { peer.rtp.send_to(peer.local_port, std::string(172, 'x')); },
       false,
       true,
       {}},
      {"datagram, recvonly",
       kDirectionRecvOnly,
       [](media_test::FarEnd& peer) { peer.rtp.send_to(peer.local_port, std::string(172, 'x')); },
       false,
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gParticipants[0].local_direction = c.direction;
    c.make_work(far_end);
    const RoundWakeup& wakeup = round_wait.wait(kLongWaitMs);
    EXPECT_EQ(wakeup.microphone, c.microphone);
    EXPECT_EQ(wakeup.audio_packets[0], c.packets);
    std::vector<WakeSource> sources;
    for (const ReadableInput& input : wakeup.read_set) sources.push_back(input.source);
    EXPECT_EQ(sources, c.read_set);
    // Take the work away again for the next case.
    char sink[2048];
    for (int fd : {gPipeToMixer[kPipeRead], soundFromMic[kPipeRead], gParticipants[0].audio_pipe[kPipeRead].get()}) {
      while (::read(fd, sink, sizeof sink) > 0) {
      }
    }
    while (msgb* packet = ReceiveRtpPacket(gParticipants[0].audio_session.get(), 1)) FreeRtpPacket(packet);
  }
}

TEST_F(RoundWaitTest, APacketForACallThatDoesNotReceiveLeavesTheWaitAsleep) {
  for (int direction : {kDirectionSendOnly, kDirectionInactive}) {
    SCOPED_TRACE(direction);
    gParticipants[0].local_direction = direction;
    far_end.rtp.send_to(far_end.local_port, std::string(172, 'x'));
    const RoundWakeup& wakeup = round_wait.wait(200);
    EXPECT_FALSE(wakeup.audio_packets[0]);
    EXPECT_TRUE(wakeup.read_set.empty());
  }
}

TEST_F(RoundWaitTest, ReadableDescriptorsOfTheReadSetComeInAscendingOrder) {
  write_bytes(gParticipants[0].audio_pipe[kPipeWrite].get(), 320);
  write_bytes(gPipeToMixer[kPipeWrite], 32);
  const RoundWakeup& wakeup = round_wait.wait(kLongWaitMs);
  ASSERT_EQ(wakeup.read_set.size(), 2u);
  EXPECT_LT(wakeup.read_set[0].fd, wakeup.read_set[1].fd);
}

}  // namespace
}  // namespace media
