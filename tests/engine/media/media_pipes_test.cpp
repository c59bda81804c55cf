// The media pipe globals.
// Scenarios:
// - a sound start makes eight pipes, all non-blocking except the mixer's reply pipe;
// - closing twice closes once; a second start closes the first start's pipes;
// - the video pipes are made once however often they are asked for.
#include "engine/media/pipes/media_pipes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

namespace {

bool non_blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }
bool is_open(int fd) { return fd > 0 && ::fcntl(fd, F_GETFD) >= 0; }

TEST(MediaPipesTest, SoundStartMakesNonBlockingPipesAndABlockingReplyPipe) {
  ASSERT_TRUE(media::make_sound_pipes());
  for (int* pair : {pipedesc, soundFromMic, gPipeToMixer, gPipeToVideoDecoder, gPipeFromVideoDecoder,
                    gPipeToVideoEncoder, gPipeFromVideoEncoder}) {
    EXPECT_TRUE(non_blocking(pair[0]) && non_blocking(pair[1]));
  }
  EXPECT_TRUE(is_open(gPipeFromMixer[0]));
  EXPECT_FALSE(non_blocking(gPipeFromMixer[0]) || non_blocking(gPipeFromMixer[1]));
  const char byte = 'x';
  char got = 0;
  ASSERT_EQ(::write(pipedesc[media::kPipeWrite], &byte, 1), 1);
  ASSERT_EQ(::read(pipedesc[media::kPipeRead], &got, 1), 1);
  EXPECT_EQ(got, 'x');
  media::close_sound_pipes();
}

std::size_t open_descriptors() {
  const std::filesystem::directory_iterator fds("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

TEST(MediaPipesTest, ClosingTwiceClosesOnceAndARestartLeaksNothing) {
  const std::size_t before = open_descriptors();
  ASSERT_TRUE(media::make_sound_pipes());
  ASSERT_TRUE(media::make_sound_pipes());
  EXPECT_EQ(open_descriptors(), before + 16);
  const int speaker = pipedesc[0];
  media::close_sound_pipes();
  EXPECT_EQ(pipedesc[0], -1);
  EXPECT_EQ(gPipeFromMixer[1], -1);
  EXPECT_FALSE(is_open(speaker));
  // A descriptor number reused by someone else must survive the second close.
  int other[2];
  ASSERT_EQ(::pipe(other), 0);
  media::close_sound_pipes();
  EXPECT_TRUE(is_open(other[0]));
  ::close(other[0]);
  ::close(other[1]);
  EXPECT_EQ(open_descriptors(), before);
}

TEST(MediaPipesTest, VideoPipesAreMadeOnce) {
  ASSERT_TRUE(media::make_video_pipes());
  const int control = gPipeVideoLocalControl[1];
  ASSERT_TRUE(media::make_video_pipes());
  EXPECT_EQ(gPipeVideoLocalControl[1], control);
  EXPECT_TRUE(non_blocking(gPipeVideoRemote[0]));
  media::close_video_pipes();
  EXPECT_EQ(gPipeVideoLocalControl[1], -1);
  EXPECT_FALSE(is_open(control));
}

}  // namespace
