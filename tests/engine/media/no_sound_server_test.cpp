// Without a sound server the phone goes on without audio.
// Scenarios:
// - the device list is empty, the sound device's operations fail without effect, no sound file can be played and a
//   key press makes no sound; nothing ends the process;
// - the missing server is reported once, not at every operation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "engine/media/pipes/media_pipes.h"
#include "engine/media/sound/sound.h"
#include "support/main_thread_queue.h"
#include "support/sound_server.h"

namespace {

class NoServerPath : public media::SystemPath {
 public:
  std::string GetMySystemPath() const override { return media_test::bundle_dir(); }
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

TEST(NoSoundServerTest, EverythingFailsQuietlyAndTheServerIsReportedMissingOnce) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/tavrinolex-test/native", 1);
  ASSERT_TRUE(media::make_sound_pipes());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(media::NAudioDeviceList::GetDeviceList(false).empty());
  EXPECT_EQ(media::NAudioDeviceList::GetDevIdForName(true, "Microphone"), 0u);

  media_test::TestPreferences preferences;
  media::SoundDevice device(preferences);
  device.CreateDefaultAU();
  device.TestDefaultAU();
  EXPECT_NE(device.StartRendering(), 0);
  EXPECT_FALSE(device.IsRunning());
  EXPECT_NE(device.SetOutputDeviceAsCurrent(0), 0);
  device.SetVolume2(50);
  device.SetMute(true);
  device.CloseDefaultAU();

  media_test::MainThreadQueue main_thread;
  EXPECT_EQ(media::NSound::initWithContentsOfFile(media_test::tones_dir() + "/5.aiff", 0, main_thread), nullptr);
  NoServerPath path;
  media::NTonesPlayer tones(main_thread, path);
  tones.PlayTone('5', 0);
  EXPECT_EQ(tones.queued(), 0u);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(errors, "no sound server"), 1u) << errors;
  media::close_sound_pipes();
}

}  // namespace
