// Call recording through the real mixer: CConference with a far-end RTP peer on loopback and the sound device's side
// of the media pipes fed in real time, the recorder and the converter of the application folder.
// Scenarios:
// - a recording started and stopped during a call (commands 6 and 7): far end (440 Hz) left, microphone (1000 Hz)
//   right, 16-bit 8000 Hz stereo (ffprobe);
// - the speaker muted: nothing reaches the speaker, the far end is still recorded;
// - a recording started before any call and stopped after the thread stopped, the only call held for a stretch in
//   between: one WAV converted at once, one beep in the far-end channel for the hold and nothing else for that time,
//   the microphone channel silent of it.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <thread>

#include "engine/media/mixer/conference.h"
#include "engine/media/recorder/call_recorder.h"
#include "peers/ffprobe.h"
#include "support/mixer_fixture.h"
#include "support/paced_call.h"
#include "support/recording_places.h"
#include "support/sound_server.h"
#include "support/sound_signals.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kFarEndHz = 440;
constexpr double kMicrophoneHz = 1000;
constexpr double kBeepHz = 1400;
constexpr std::size_t kWindow = 160;

// The tone that clearly dominates each 20 ms window of `samples` (0 for none or silence).
std::vector<double> window_tones(std::span<const std::int16_t> samples) {
  std::vector<double> tones;
  for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    const auto window = samples.subspan(at, kWindow);
    double best = 0;
    double best_power = 0.005;
    for (double hz : {kFarEndHz, kMicrophoneHz, kBeepHz}) {
      const double power = media_test::tone_power(window, hz);
      if (power > best_power) {
        best = hz;
        best_power = power;
      }
    }
    tones.push_back(best);
  }
  return tones;
}

std::size_t windows_of(const std::vector<double>& tones, double hz) {
  return static_cast<std::size_t>(std::count(tones.begin(), tones.end(), hz));
}

// How many separate stretches of `hz` there are.
std::size_t stretches_of(const std::vector<double>& tones, double hz) {
  std::size_t stretches = 0;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    stretches += tones[i] == hz && (i == 0 || tones[i - 1] != hz);
  }
  return stretches;
}

class RecordingMixerTest : public ::testing::Test {
 protected:
  RecordingMixerTest() {
    engine_.tones_folder_ = media_test::tones_dir();
    media_.start();
  }
  // The feeding stops before the fixture closes the pipes.
  ~RecordingMixerTest() override { media_.stop(); }

  void TearDown() override { EXPECT_TRUE(media_test::wait_for_no_children()); }

  void add_call() { ASSERT_EQ(mixer_.add(media_.call_record(), media_.far_end()), 1); }
  void remove_call() { EXPECT_EQ(engine_.RemoveParticipant(&media_.call_record()), 0); }
  media_test::StereoSamples the_recording() {
    const auto wavs = media_test::wait_for_recordings(places_.recordings, 1);
    EXPECT_EQ(wavs.size(), 1u);
    if (wavs.size() != 1) {
      return {};
    }
    EXPECT_EQ(peers::audio_format_text(peers::probe_audio_stream(wavs[0])), "pcm_s16le/8000/2");
    return media_test::read_stereo_wav(wavs[0]);
  }

  media_test::RecordingPlaces places_;
  media_test::MixerFixture mixer_;
  media::CConference& engine_ = mixer_.engine;
  media_test::PacedCall media_{kFarEndHz, kMicrophoneHz};
};

TEST_F(RecordingMixerTest, CallIsRecordedFarEndLeftMicrophoneRight) {
  add_call();
  ASSERT_TRUE(media_.far_end_heard());
  engine_.StartRec(0, places_.recordings.c_str());
  ASSERT_NE(engine_.recorder_, nullptr);
  ASSERT_TRUE(media_test::wait_until_recorded(engine_.recorder_.get(), 1500ms));
  engine_.StopRec();
  EXPECT_EQ(engine_.recorder_, nullptr);
  remove_call();

  const auto wav = the_recording();
  const auto left = window_tones(wav.left);
  const auto right = window_tones(wav.right);
  // About 75 windows of 20 ms; some slack for a busy machine.
  EXPECT_GT(windows_of(left, kFarEndHz), 50u);
  EXPECT_GT(windows_of(right, kMicrophoneHz), 50u);
  EXPECT_EQ(windows_of(left, kMicrophoneHz), 0u);
  EXPECT_EQ(windows_of(right, kFarEndHz), 0u);
  EXPECT_EQ(windows_of(left, kBeepHz) + windows_of(right, kBeepHz), 0u);
}

TEST_F(RecordingMixerTest, MutedSpeakerStillRecordsTheFarEnd) {
  engine_.speaker_mute_ = true;
  add_call();
  engine_.StartRec(0, places_.recordings.c_str());
  ASSERT_TRUE(media_test::wait_until_recorded(engine_.recorder_.get(), 1500ms));
  engine_.StopRec();
  remove_call();

  EXPECT_EQ(media_.speaker_bytes(), 0u);
  const auto left = window_tones(the_recording().left);
  EXPECT_GT(windows_of(left, kFarEndHz), 50u);
}

TEST_F(RecordingMixerTest, HeldCallRecordsOneBeepAndNothingElse) {
  engine_.StartRec(0, places_.recordings.c_str());
  ASSERT_NE(engine_.recorder_, nullptr);
  call& record = media_.call_record();
  for (int direction : {kDirectionSendRecv, kDirectionSendOnly, kDirectionSendRecv}) {
    record.local_direction = direction;
    add_call();
    std::this_thread::sleep_for(1s);
    remove_call();
    EXPECT_FALSE(engine_.running());
  }
  engine_.StopRec();
  EXPECT_EQ(engine_.recorder_, nullptr);

  const auto wav = the_recording();
  const auto left = window_tones(wav.left);
  const auto right = window_tones(wav.right);
  EXPECT_EQ(stretches_of(left, kBeepHz), 1u);
  // The beep is 0.3 s: 15 windows, give or take the windows it shares with the call around it.
  EXPECT_NEAR(static_cast<double>(windows_of(left, kBeepHz)), 15.0, 2.0);
  // Two seconds of sendrecv call and nothing for the held one: the two stretches of far end meet at the beep.
  EXPECT_EQ(stretches_of(left, kFarEndHz), 2u);
  EXPECT_LT(windows_of(left, kFarEndHz), 110u);
  EXPECT_GT(windows_of(left, kFarEndHz), 60u);
  EXPECT_EQ(windows_of(right, kBeepHz), 0u);
  EXPECT_LT(wav.right.size(), 3u * 8000);
  EXPECT_GT(windows_of(right, kMicrophoneHz), 60u);
}

}  // namespace
