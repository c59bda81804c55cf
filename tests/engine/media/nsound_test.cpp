// The sound-file player against a private PulseAudio server.
// Scenarios:
// - a generated key tone is played on the chosen sink and the delegate hears of its end once, on the main thread;
// - a player can be played again from the start;
// - sync_play returns once the whole file was handed to the server (not at its bound), at volume 1.0, and the end
//   is still reported;
// - stop during playback, and stop after the end was already posted, suppress the finish;
// - the gain of a file's volume, as a table and on the server;
// - a missing file or an unknown device gives no player.
#include "engine/media/sound/nsound.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/media/sound/sound_volume.h"
#include "support/main_thread_queue.h"
#include "support/sound_server.h"
#include "support/sound_signals.h"

namespace {

using namespace std::chrono_literals;

class CountingDelegate : public media::NSoundDelegate {
 public:
  void didFinishPlaying(media::NSound& sender) override {
    ++finishes;
    on_main_thread = std::this_thread::get_id() == main;
    last = &sender;
  }
  int finishes = 0;
  bool on_main_thread = false;
  media::NSound* last = nullptr;
  std::thread::id main = std::this_thread::get_id();
};

class NSoundTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(media_test::sound_server(), nullptr); }

  std::unique_ptr<media::NSound> open(const std::string& file, const std::string& device) {
    auto player = media::NSound::initWithContentsOfFile(media_test::tones_dir() + "/" + file,
                                                        media_test::output_id(device), main_thread_);
    if (player) {
      player->setDelegate(&delegate_);
    }
    return player;
  }

  media_test::MainThreadQueue main_thread_;
  CountingDelegate delegate_;
};

TEST_F(NSoundTest, KeyToneIsPlayedOnTheChosenDeviceAndItsEndReported) {
  auto player = open("5.aiff", "Headset");
  ASSERT_NE(player, nullptr);
  const auto start = media_test::sound_server()->monitor_samples("headset").size();
  ASSERT_TRUE(player->playWithVolume(50.0f));
  EXPECT_TRUE(player->isPlaying());
  ASSERT_TRUE(main_thread_.run_until([&] { return delegate_.finishes > 0; }, 3000ms));
  EXPECT_TRUE(delegate_.on_main_thread);
  EXPECT_EQ(delegate_.last, player.get());
  EXPECT_FALSE(player->isPlaying());
  main_thread_.run_for(300ms);
  EXPECT_EQ(delegate_.finishes, 1);
  const auto heard = media_test::monitor_after("headset", start);
  EXPECT_GT(media_test::tone_power(heard, 770), 20 * media_test::tone_power(heard, 1000));
  EXPECT_GT(media_test::tone_power(heard, 1336), 20 * media_test::tone_power(heard, 1000));
}

TEST_F(NSoundTest, PlayerPlaysAgainFromTheStart) {
  auto player = open("1.aiff", "Headset");
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->playWithVolume(15.0f));
  ASSERT_TRUE(main_thread_.run_until([&] { return delegate_.finishes == 1; }, 3000ms));
  player->play();
  EXPECT_FLOAT_EQ(player->CurrentVolume(), 15.0f);
  ASSERT_TRUE(main_thread_.run_until([&] { return delegate_.finishes == 2; }, 3000ms));
}

TEST_F(NSoundTest, SyncPlayWaitsUntilTheFileIsHandedOver) {
  auto player = open("1.aiff", "Headset");
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->sync_play());
  EXPECT_FLOAT_EQ(player->CurrentVolume(), 1.0f);
  ASSERT_TRUE(main_thread_.run_until([&] { return delegate_.finishes == 1; }, 3000ms));
}

TEST_F(NSoundTest, StopDuringPlaybackSuppressesTheFinish) {
  auto player = open("ringTone.aiff", "Speaker");
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->playWithVolume(25.0f));
  main_thread_.run_for(200ms);
  player->stop();
  EXPECT_FALSE(player->isPlaying());
  main_thread_.run_for(1500ms);
  EXPECT_EQ(delegate_.finishes, 0);
}

TEST_F(NSoundTest, StopAfterTheEndWasPostedSuppressesTheFinish) {
  auto player = open("1.aiff", "Speaker");
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->playWithVolume(25.0f));
  // The end is posted to the main thread, which does not run it before stop.
  ASSERT_TRUE(main_thread_.wait_for_work(5000ms));
  player->stop();
  main_thread_.run_for(300ms);
  EXPECT_EQ(delegate_.finishes, 0);
}

TEST_F(NSoundTest, VolumeGivesTheGainOfItsTable) {
  EXPECT_DOUBLE_EQ(media::file_volume_gain(100.0), 1.5);
  EXPECT_DOUBLE_EQ(media::file_volume_gain(15.0), 0.225);
  EXPECT_DOUBLE_EQ(media::file_volume_gain(25.0), 0.375);
  auto player = open("ringTone.aiff", "Speaker");
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(player->playWithVolume(100.0f));
  EXPECT_NEAR(media_test::stream_gain_db("sound file").value_or(99), media_test::gain_db(1.5), 0.05);
  player->stop();
}

TEST_F(NSoundTest, MissingFileOrUnknownDeviceGivesNoPlayer) {
  EXPECT_EQ(open("missing.aiff", "Speaker"), nullptr);
  const uint32_t unknown = media_test::output_id("Headset") + 100;
  EXPECT_EQ(media::NSound::initWithContentsOfFile(media_test::tones_dir() + "/1.aiff", unknown, main_thread_), nullptr);
}

}  // namespace
