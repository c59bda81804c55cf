// The key-tone player against a private PulseAudio server.
// Scenarios:
// - the file-name table: letters A to D as .wav, every other key as .aiff, upper-cased;
// - three keys pressed within one tone's length are played one after another, in order;
// - a tone that cannot be played is dropped and the queue goes on with the next key;
// - no application folder: a key press makes no sound and queues nothing.
#include "engine/media/sound/tones_player.h"

#include <gtest/gtest.h>

#include <optional>

#include "peers/temp_dir.h"
#include "support/main_thread_queue.h"
#include "support/sound_server.h"
#include "support/sound_signals.h"

namespace {

using namespace std::chrono_literals;

class FixedPath : public media::SystemPath {
 public:
  explicit FixedPath(std::string path) : path_(std::move(path)) {}
  std::string GetMySystemPath() const override { return path_; }

 private:
  std::string path_;
};

TEST(KeyToneFileNameTest, LettersAToDAreWavEverythingElseAiff) {
  const std::pair<char, const char*> cases[] = {{'a', "A.wav"},  {'b', "B.wav"},  {'C', "C.wav"},  {'d', "D.wav"},
                                                {'h', "H.aiff"}, {'5', "5.aiff"}, {'0', "0.aiff"}, {'e', "E.aiff"}};
  for (const auto& [key, name] : cases) {
    EXPECT_EQ(media::key_tone_file_name(key), name) << key;
  }
}

// The dial column (1209, 1336 or 1477 Hz) that sounds in each 20 ms window of `samples`, in order of onset.
std::vector<double> column_onsets(const std::vector<int16_t>& samples) {
  std::vector<double> onsets;
  std::optional<double> previous;
  for (std::size_t at = 0; at + 160 <= samples.size(); at += 160) {
    const std::span window = std::span(samples).subspan(at, 160);
    // Key tones play at gain 0.225: a column sounds at about 0.001.
    std::optional<double> column;
    double loudest = 0.0002;
    for (const double hz : {1209.0, 1336.0, 1477.0}) {
      if (const double power = media_test::tone_power(window, hz); power > loudest) {
        column = hz;
        loudest = power;
      }
    }
    if (column && column != previous) {
      onsets.push_back(*column);
    }
    previous = column;
  }
  return onsets;
}

class TonesPlayerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(media_test::sound_server(), nullptr);
    headset_ = media_test::output_id("Headset");
  }

  // Presses the keys at once on the Headset and plays the queue out; the dial columns heard, in order.
  std::vector<double> press_and_listen(media::NTonesPlayer& tones, const std::string& keys) {
    const auto start = media_test::sound_server()->monitor_samples("headset").size();
    for (const char key : keys) {
      tones.PlayTone(key, headset_);
    }
    queued_after_presses_ = tones.queued();
    EXPECT_TRUE(main_thread_.run_until([&] { return tones.queued() == 0; }, 5000ms));
    main_thread_.run_for(300ms);
    return column_onsets(media_test::monitor_after("headset", start));
  }

  media_test::MainThreadQueue main_thread_;
  uint32_t headset_ = 0;
  std::size_t queued_after_presses_ = 0;
};

TEST_F(TonesPlayerTest, KeysPressedDuringATonePlayInOrder) {
  FixedPath bundle(media_test::bundle_dir());
  media::NTonesPlayer tones(main_thread_, bundle);
  EXPECT_EQ(press_and_listen(tones, "159"), (std::vector<double>{1209.0, 1336.0, 1477.0}));
  EXPECT_EQ(queued_after_presses_, 3u);
}

TEST_F(TonesPlayerTest, ToneThatCannotPlayIsDroppedAndTheQueueGoesOn) {
  // An application folder whose tones lack the 5.
  peers::TempDir bundle_dir("tvx-tones-");
  const auto tones_dir = bundle_dir.path() / "Contents/Resources/Tones";
  std::filesystem::create_directories(tones_dir);
  for (const char* name : {"1.aiff", "9.aiff"}) {
    std::filesystem::create_symlink(media_test::tones_dir() + "/" + name, tones_dir / name);
  }
  FixedPath bundle(bundle_dir.path().string());
  media::NTonesPlayer tones(main_thread_, bundle);
  EXPECT_EQ(press_and_listen(tones, "159"), (std::vector<double>{1209.0, 1477.0}));
  // A later key press starts at once again.
  tones.PlayTone('5', headset_);
  tones.PlayTone('1', headset_);
  EXPECT_EQ(tones.queued(), 1u) << "the missing 5 was dropped at once and the 1 started";
  ASSERT_TRUE(main_thread_.run_until([&] { return tones.queued() == 0; }, 3000ms));
}

TEST_F(TonesPlayerTest, NoApplicationFolderMakesNoSound) {
  FixedPath nowhere("");
  media::NTonesPlayer tones(main_thread_, nowhere);
  tones.PlayTone('1', 0);
  EXPECT_EQ(tones.queued(), 0u);
}

}  // namespace
