// The media engine's command channel, against a running mixer thread on real pipes and loopback RTP sessions.
// Scenarios:
// - Each command's reply is the count of participants after it; the thread starts with the first participant and
//   stops when a remove leaves none, and a new participant then starts a fresh thread.
// - A remove of a call that holds no slot is still answered; a key with no thread is dropped without starting one.
// - Commands of unknown types and short commands are ignored without a reply; the next command is answered right.
// - A reply left over from a command that timed out is never taken for the next command's.
// - The set-up writes the call's audio session into the first free slot (GetParticipant); the remove clears it.
// - A thread that ended because the sound stopped under it (pipes closed with a call's media running) has released
//   that call's ports, and the next call's media, once the sound starts again, get a fresh thread and an answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "engine/media/mixer/mixer_thread.h"
#include "engine/media/mixer/participant_slots.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/settings/media_settings.h"
#include "support/mixer_fixture.h"

namespace media_test {
namespace {

TEST(ConferenceTest, RepliesCountParticipantsAndThreadLivesWhileAnyIsLeft) {
  MixerFixture mixer;
  FarEnd far_a, far_b;
  auto a = make_call(far_a, 0);
  auto b = make_call(far_b, 8);
  EXPECT_FALSE(mixer.engine.running());

  EXPECT_EQ(mixer.add(*a, far_a), 1);
  EXPECT_TRUE(mixer.engine.running());
  EXPECT_NE(a->audio_session, nullptr);
  EXPECT_EQ(mixer.add(*b, far_b), 2);
  EXPECT_EQ(mixer.engine.ParticipantsNumber(), 2);
  // The reply came after the set-up: the slots are in order of arrival.
  ASSERT_NE(media::GetParticipant(1), nullptr);
  EXPECT_EQ(media::GetParticipant(0)->audio_session.get(), a->audio_session);
  EXPECT_EQ(media::GetParticipant(1)->audio_session.get(), b->audio_session);
  EXPECT_EQ(media::GetParticipant(2)->audio_session, nullptr);
  EXPECT_EQ(media::GetParticipant(-1), nullptr);
  EXPECT_EQ(media::GetParticipant(5), nullptr);

  EXPECT_EQ(mixer.engine.RemoveParticipant(a.get()), 1);
  EXPECT_EQ(a->audio_session, nullptr);
  EXPECT_TRUE(mixer.engine.running());
  EXPECT_EQ(mixer.engine.RemoveParticipant(b.get()), 0);
  EXPECT_FALSE(mixer.engine.running());

  EXPECT_EQ(mixer.add(*a, far_a), 1);
  EXPECT_TRUE(mixer.engine.running());
  EXPECT_NE(mixer.engine.echo_canceller_, nullptr);
}

TEST(ConferenceTest, EchoFlagComesFromTheDefaultAtEachThreadStart) {
  MixerFixture mixer;
  FarEnd far_end;
  auto record = make_call(far_end, 0);
  for (int setting : {1, 0, 1}) {
    defaultEchoCancelation = setting;
    ASSERT_EQ(mixer.add(*record, far_end), 1);
    EXPECT_EQ(mixer.engine.echo_cancellation_.load(), setting != 0);
    EXPECT_EQ(mixer.engine.RemoveParticipant(record.get()), 0);
  }
  defaultEchoCancelation = 0;
}

TEST(ConferenceTest, RemovingACallWithoutSlotIsAnsweredAndKeysWithoutThreadAreDropped) {
  MixerFixture mixer;
  FarEnd far_end, other;
  auto record = make_call(far_end, 0);
  auto stranger = make_call(other, 0);

  mixer.engine.SendDTMF(5);
  EXPECT_FALSE(mixer.engine.running());
  EXPECT_EQ(mixer.engine.RemoveParticipant(nullptr), 0);

  ASSERT_EQ(mixer.add(*record, far_end), 1);
  EXPECT_EQ(mixer.engine.RemoveParticipant(stranger.get()), 1);
  EXPECT_TRUE(mixer.engine.running());
}

// Two calls on PCMU, the first of them with its media running.
class OneOfTwoCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mixer.add(*a, far_a), 1); }

  MixerFixture mixer;
  FarEnd far_a, far_b;
  std::unique_ptr<call> a = make_call(far_a, 0);
  std::unique_ptr<call> b = make_call(far_b, 0);
};

TEST_F(OneOfTwoCallsTest, UnknownAndShortCommandsGetNoReply) {
  for (std::int32_t type : {0, 8, 9, 11, -1}) {
    const media::CPackage ignored{.type = type, .sequence = 999};
    ASSERT_EQ(::write(gPipeToMixer[media::kPipeWrite], &ignored, sizeof ignored), static_cast<ssize_t>(sizeof ignored));
  }
  const std::int32_t short_command[2] = {media::kCommandRemoveAllParticipants, 0};
  ASSERT_EQ(::write(gPipeToMixer[media::kPipeWrite], short_command, sizeof short_command),
            static_cast<ssize_t>(sizeof short_command));

  EXPECT_EQ(mixer.add(*b, far_b), 2);
  EXPECT_EQ(mixer.engine.ParticipantsNumber(), 2);
}

TEST_F(OneOfTwoCallsTest, ALateReplyIsNotTakenForTheNextCommands) {
  // What a mixer stalled past its 2 s would leave: the answer to a command its sender has given up on.
  const media::CReply late{.sequence = 0, .participants = 5};
  ASSERT_EQ(::write(gPipeFromMixer[media::kPipeWrite], &late, sizeof late), static_cast<ssize_t>(sizeof late));

  EXPECT_EQ(mixer.add(*b, far_b), 2);
  EXPECT_EQ(mixer.engine.RemoveParticipant(a.get()), 1);
}

bool mixer_thread_listed() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == media::kMixerThreadName) {
      return true;
    }
  }
  return false;
}

// True when `done` holds within `limit`, looking every few milliseconds.
template <typename Done>
bool holds_within(std::chrono::milliseconds limit, Done done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(OneOfTwoCallsTest, MediaAfterTheSoundStoppedUnderARunningCallGetAFreshThread) {
  // The window closed with the call's media running: the sound stops, and starts again for the next window.
  media::close_sound_pipes();
  ASSERT_TRUE(holds_within(std::chrono::seconds(10), [] { return !mixer_thread_listed(); }));
  EXPECT_TRUE(udp_port_free(far_a.local_port));
  EXPECT_FALSE(mixer.engine.running());
  ASSERT_TRUE(media::make_sound_pipes());

  // The add waits for its answer without a bound; ending the reply pipe is what frees it when none comes.
  auto added = std::async(std::launch::async, [&] { return mixer.add(*b, far_b); });
  if (added.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ::close(gPipeFromMixer[media::kPipeWrite]);
    gPipeFromMixer[media::kPipeWrite] = -1;
    ADD_FAILURE() << "the second call's media got no answer";
  }
  EXPECT_EQ(added.get(), 1);
  EXPECT_TRUE(mixer.engine.running());
  EXPECT_TRUE(mixer_thread_listed());
  EXPECT_EQ(mixer.engine.RemoveParticipant(b.get()), 0);
  EXPECT_FALSE(mixer.engine.running());
}

TEST(ConferenceTest, NoReplyWithinTwoSecondsCountsAsNone) {
  int pair[2];
  ASSERT_EQ(::pipe(pair), 0);
  char byte;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(media::CConference::read_sense(pair[0], &byte, 1), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  ASSERT_EQ(::write(pair[1], "x", 1), 1);
  EXPECT_EQ(media::CConference::read_sense(pair[0], &byte, 1), 1);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace media_test
