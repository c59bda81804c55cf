// The phone facade's media pipes, sound device and file player, against a private PulseAudio server.
//
// Scenarios:
// - StopSound and StopVideo twice close the pipes once: a descriptor reused in between, and descriptor 0, stay open;
// - StartVideo twice makes the video pipes once; StartSound twice keeps the eight pipes and replaces the device;
// - RestartAD without a device makes it and the pipes without rendering, then renders on a fresh device over the
//   same pipes, and changes nothing while the device runs;
// - PlayFile: the folder joined with one "/" whether the application path ends in one or not, the ring-tone folder
//   for full paths; a second file while one plays is ignored; delay 0 plays once and releases the player; delay 3.0
//   repeats the file 3 s after each end until StopPlayingFile, which cancels the pending repetition;
// - a missing shipped tone is reported once however often it is asked for, while an own ring tone missing at first
//   is looked for again and plays once it is there.
#include "engine/calls/phone.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/media/pipes/media_pipes.h"
#include "peers/temp_dir.h"
#include "support/looper_fixture.h"
#include "support/sound_server.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

bool is_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0; }

const std::array<int*, 8> kSoundPipes = {pipedesc,
                                         soundFromMic,
                                         gPipeToMixer,
                                         gPipeFromMixer,
                                         gPipeToVideoDecoder,
                                         gPipeFromVideoDecoder,
                                         gPipeToVideoEncoder,
                                         gPipeFromVideoEncoder};
const std::array<int*, 3> kVideoPipes = {gPipeVideoRemote, gPipeVideoLocal, gPipeVideoLocalControl};

template <std::size_t N>
std::vector<int> descriptors(const std::array<int*, N>& pipes) {
  std::vector<int> all;
  for (int* pair : pipes) all.insert(all.end(), {pair[0], pair[1]});
  return all;
}

class PhoneTest : public LooperFixture {
 protected:
  void SetUp() override {
    LooperFixture::SetUp();
    ASSERT_NE(media_test::sound_server(), nullptr);
    system_path.path = media_test::bundle_dir();
    phone = std::make_unique<engine::NPhone>(services);
  }
  void TearDown() override {
    phone->StopSound();
    phone->StopVideo();
    LooperFixture::TearDown();
  }
};

TEST_F(PhoneTest, StoppingTwiceClosesThePipesOnce) {
  const bool stdin_open = is_open(0);
  phone->StartSound();
  phone->StartVideo();
  const auto sound = descriptors(kSoundPipes);
  const auto video = descriptors(kVideoPipes);
  for (int fd : sound) EXPECT_TRUE(is_open(fd));
  phone->StopSound();
  phone->StopVideo();
  for (int fd : descriptors(kSoundPipes)) EXPECT_EQ(fd, -1);
  for (int fd : descriptors(kVideoPipes)) EXPECT_EQ(fd, -1);
  // Descriptors freed by the first stop are reused by someone else before the second.
  std::vector<int> others;
  for (std::size_t i = 0; i < sound.size() + video.size(); i += 2) {
    int pair[2];
    ASSERT_EQ(::pipe(pair), 0);
    others.insert(others.end(), {pair[0], pair[1]});
  }
  phone->StopSound();
  phone->StopVideo();
  for (int fd : others) {
    EXPECT_TRUE(is_open(fd)) << fd;
    ::close(fd);
  }
  EXPECT_EQ(is_open(0), stdin_open);
}

TEST_F(PhoneTest, StartingTwiceKeepsThePipes) {
  phone->StartVideo();
  const auto video = descriptors(kVideoPipes);
  phone->StartVideo();
  EXPECT_EQ(descriptors(kVideoPipes), video);
  phone->StartSound();
  const auto sound = descriptors(kSoundPipes);
  ASSERT_NE(phone->SoundDevice(), nullptr);
  phone->StartSound();
  EXPECT_EQ(descriptors(kSoundPipes), sound);
  for (int fd : sound) EXPECT_TRUE(is_open(fd));
  ASSERT_NE(phone->SoundDevice(), nullptr);
  EXPECT_FALSE(phone->SoundDevice()->IsRunning());
}

TEST_F(PhoneTest, RestartMakesTheDeviceThenRendersOverTheSamePipes) {
  phone->RestartAD();
  ASSERT_NE(phone->SoundDevice(), nullptr);
  EXPECT_FALSE(phone->SoundDevice()->IsRunning());
  const auto sound = descriptors(kSoundPipes);
  for (int fd : sound) EXPECT_TRUE(is_open(fd));
  phone->RestartAD();
  ASSERT_NE(phone->SoundDevice(), nullptr);
  EXPECT_TRUE(phone->SoundDevice()->IsRunning());
  EXPECT_EQ(descriptors(kSoundPipes), sound);
  media::SoundDevice* running = phone->SoundDevice();
  phone->RestartAD();
  EXPECT_EQ(phone->SoundDevice(), running);
  EXPECT_TRUE(phone->SoundDevice()->IsRunning());
  EXPECT_EQ(descriptors(kSoundPipes), sound);
}

TEST_F(PhoneTest, FilesAreFoundInTheirFolderWhateverTheApplicationPathEndsWith) {
  peers::TempDir bundle("tvx-phone-bundle-");
  std::filesystem::create_directories(bundle.path() / "Contents/RingTone");
  std::filesystem::copy_file(media_test::tones_dir() + "/5.aiff", bundle.path() / "Contents/RingTone/ring.aiff");
  struct play_case {
    std::string application;
    const char* name;
    bool full_path;
    bool plays;
  };
  const play_case cases[] = {
      {media_test::bundle_dir(), "5.aiff", false, true},
      {media_test::bundle_dir() + "/", "5.aiff", false, true},
      {bundle.path().string(), "ring.aiff", true, true},
      {bundle.path().string() + "/", "ring.aiff", true, true},
      {bundle.path().string(), "ring.aiff", false, false},  // not among the tones
      {media_test::bundle_dir(), "missing.aiff", false, false},
      {"", "5.aiff", false, false},                  // no application folder
      {media_test::bundle_dir(), "", false, false},  // no name
  };
  for (const play_case& example : cases) {
    system_path.path = example.application;
    phone->PlayFile(example.name, 0, example.full_path, 0, 15);
    EXPECT_EQ(phone->FilePlaying(), example.plays) << example.application << " " << example.name;
    phone->StopPlayingFile();
  }
}

TEST_F(PhoneTest, PathsAreJoinedWithExactlyOneSlash) {
  struct join_case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  for (const join_case& example :
       {join_case{"/opt/Tvx", "Contents/RingTone", "/opt/Tvx/Contents/RingTone"},
        join_case{"/opt/Tvx/", "Contents/RingTone", "/opt/Tvx/Contents/RingTone"},
        join_case{"/opt/Tvx", "/Contents/Resources/Tones", "/opt/Tvx/Contents/Resources/Tones"},
        join_case{"/opt/Tvx//", "//ring.wav", "/opt/Tvx/ring.wav"}})
    EXPECT_EQ(engine::join_path(example.folder, example.name), example.joined);
}

TEST_F(PhoneTest, OnceOnlyFileIsReleasedAtItsEndAndASecondRequestWhilePlayingIsIgnored) {
  phone->PlayFile("5.aiff", 0, false, 0, 15);
  ASSERT_TRUE(phone->FilePlaying());
  phone->PlayFile("missing.aiff", 0, false, 0, 15);  // would give no player if it were tried
  EXPECT_TRUE(phone->FilePlaying());
  ASSERT_TRUE(main_thread.run_until([&] { return !phone->FilePlaying(); }, 3s));
  EXPECT_TRUE(main_thread.delays.empty());
}

TEST_F(PhoneTest, RepeatedFilePlaysAgainAfterTheDelayUntilStopped) {
  phone->PlayFile("5.aiff", 3.0f, false, 0, 15);
  ASSERT_TRUE(phone->FilePlaying());
  // The first end asks for a repetition in 3 s; once it has played, the second end asks again.
  ASSERT_TRUE(main_thread.run_until([&] { return main_thread.delays.size() == 2; }, 8s));
  EXPECT_EQ(main_thread.delays[0].first, 3000ms);
  EXPECT_EQ(main_thread.delays[1].first, 3000ms);
  EXPECT_TRUE(phone->FilePlaying());
  phone->StopPlayingFile();
  EXPECT_FALSE(phone->FilePlaying());
  EXPECT_EQ(main_thread.cancelled, std::vector<media::MainThread::DelayedId>{main_thread.delays[1].second});
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST_F(PhoneTest, MissingToneIsReportedOnceAndOwnRingToneIsLookedForAgain) {
  peers::TempDir bundle("tvx-phone-bundle-");
  std::filesystem::create_directories(bundle.path() / "Contents/RingTone");
  std::filesystem::create_directory_symlink(media_test::bundle_dir() + "/Contents/Resources",
                                            bundle.path() / "Contents/Resources");
  system_path.path = bundle.path().string();
  testing::internal::CaptureStdout();
  for (int call = 0; call < 3; ++call) {
    phone->PlayFile("missing.aiff", 0, false, 0, 15);
    EXPECT_FALSE(phone->FilePlaying());
    phone->PlayFile("5.aiff", 0, false, 0, 15);
    EXPECT_TRUE(phone->FilePlaying()) << call;
    phone->StopPlayingFile();
  }
  phone->PlayFile("own.aiff", 0, true, 0, 15);
  EXPECT_FALSE(phone->FilePlaying());
  std::fflush(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(occurrences(printed, "missing.aiff"), 1U) << printed;
  std::filesystem::copy_file(media_test::tones_dir() + "/5.aiff", bundle.path() / "Contents/RingTone/own.aiff");
  phone->PlayFile("own.aiff", 0, true, 0, 15);
  EXPECT_TRUE(phone->FilePlaying());
}

}  // namespace
}  // namespace calls_test
