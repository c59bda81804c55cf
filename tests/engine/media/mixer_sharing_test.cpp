// What the mixer thread shares with other threads, read while the mixer changes it; run under ThreadSanitizer these
// show that the reads are synchronised.
// Scenarios:
// - The participant count is read from another thread while calls are added and removed.
// - A call record's audio session and video flag are read from another thread while the mixer sets the call up and
//   tears it down (as the main thread reads them when a reply came too late).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/media/call_record.h"
#include "support/mixer_fixture.h"

namespace media_test {
namespace {

constexpr int kRounds = 20;

// Runs `read` over and over on a thread of its own until the scope ends.
class Reader {
 public:
  template <typename Read>
  explicit Reader(Read read)
      : thread_([this, read] {
          while (!done_.load()) read();
        }) {}
  ~Reader() {
    done_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

TEST(MixerSharingTest, ParticipantCountIsReadFromAnotherThreadWhileCallsComeAndGo) {
  MixerFixture mixer;
  FarEnd far_a, far_b;
  auto a = make_call(far_a, 0);
  auto b = make_call(far_b, 8);
  std::atomic<int> highest = 0;
  {
    Reader reader([&] {
      const int count = mixer.engine.ParticipantsNumber();
      if (count > highest.load()) highest.store(count);
    });
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_EQ(mixer.add(*a, far_a), 1);
      ASSERT_EQ(mixer.add(*b, far_b), 2);
      ASSERT_EQ(mixer.engine.RemoveParticipant(a.get()), 1);
      ASSERT_EQ(mixer.engine.RemoveParticipant(b.get()), 0);
    }
  }
  EXPECT_LE(highest.load(), 2);
  EXPECT_EQ(mixer.engine.ParticipantsNumber(), 0);
}

TEST(MixerSharingTest, CallRecordSessionIsReadFromAnotherThreadWhileTheMixerSetsItUp) {
  MixerFixture mixer;
  FarEnd far_end;
  auto record = make_call(far_end, 0);
  {
    Reader reader([&] {
      [[maybe_unused]] const RtpSession* session = load_shared(record->audio_session);
      [[maybe_unused]] const int video_active = load_shared(record->video_active);
    });
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_EQ(mixer.add(*record, far_end), 1);
      ASSERT_NE(load_shared(record->audio_session), nullptr);
      ASSERT_EQ(mixer.engine.RemoveParticipant(record.get()), 0);
      ASSERT_EQ(load_shared(record->audio_session), nullptr);
    }
  }
}

}  // namespace
}  // namespace media_test
