// The speaker pipe's reader: the refill after start and after every underrun, the carry buffer of short reads, the
// bound on what waits in the pipe.
// Scenarios:
// - at start, and after an underrun, silence until the pipe holds the request plus one frame, at most 400 ms;
// - a read that gives 100 of 160 bytes plays silence, and those 100 bytes are played first after the silence;
// - a carry built by two short reads is played out over several requests in order;
// - an empty or closed pipe is an underrun;
// - the tail of audio that ended (a call) is not played at the start of the next audio (another call);
// - more than 60 ms beyond the request waiting: the oldest is dropped down to the request plus one frame.
#include "engine/media/sound/speaker_feed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <numeric>
#include <vector>

#include "engine/media/pipes/media_pipes.h"

namespace {

using namespace std::chrono_literals;
using Clock = media::SpeakerFeed::Clock;

class SpeakerFeedTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(media::make_sound_pipes()); }
  void TearDown() override { media::close_sound_pipes(); }

  static void write_counting(std::size_t bytes, uint8_t first) {
    std::vector<uint8_t> data(bytes);
    std::iota(data.begin(), data.end(), first);
    ASSERT_EQ(::write(pipedesc[media::kPipeWrite], data.data(), bytes), ssize_t(bytes));
  }

  bool render(std::vector<uint8_t>& out, Clock::time_point now) {
    return feed_->render(pipedesc[media::kPipeRead], out.data(), out.size(), now);
  }

  std::unique_ptr<media::SpeakerFeed> feed_ = std::make_unique<media::SpeakerFeed>();
  Clock::time_point start_ = Clock::now();
};

TEST_F(SpeakerFeedTest, PlaysSilenceAfterStartUntilTheRequestAndAFrameWaitAtMost400ms) {
  feed_->start_silence(start_);
  write_counting(160, 1);
  std::vector<uint8_t> out(160, 0xAA);
  EXPECT_FALSE(render(out, start_ + 399ms));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(render(out, start_ + 400ms));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[159], 160);
}

TEST_F(SpeakerFeedTest, ShortReadPlaysSilenceAndItsBytesComeFirstAfterIt) {
  feed_->start_silence(start_ - 1s);
  write_counting(100, 1);
  std::vector<uint8_t> out(160);
  EXPECT_FALSE(render(out, start_));
  EXPECT_EQ(feed_->carried(), 100u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));

  write_counting(200, 101);
  EXPECT_FALSE(render(out, start_ + 399ms));
  ASSERT_TRUE(render(out, start_ + 400ms));
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], uint8_t(i + 1)) << i;
  }
}

TEST_F(SpeakerFeedTest, CarryFromTwoShortReadsIsPlayedOutInOrder) {
  feed_->start_silence(start_ - 1s);
  write_counting(100, 1);
  std::vector<uint8_t> big(400);
  EXPECT_FALSE(render(big, start_));
  write_counting(60, 101);
  EXPECT_FALSE(render(big, start_ + 1s));
  EXPECT_EQ(feed_->carried(), 160u);
  write_counting(2, 161);  // the audio goes on, so the carry stays its start
  // After the next silence the carry alone serves two 80-byte requests.
  std::vector<uint8_t> half(80);
  ASSERT_TRUE(render(half, start_ + 2s));
  EXPECT_EQ(half[0], 1);
  ASSERT_TRUE(render(half, start_ + 2s));
  EXPECT_EQ(half[0], 81);
  EXPECT_EQ(half[79], 160);
  EXPECT_EQ(feed_->carried(), 0u);
}

TEST_F(SpeakerFeedTest, EmptyOrClosedPipeIsAnUnderrun) {
  feed_->start_silence(start_ - 1s);
  std::vector<uint8_t> out(160);
  EXPECT_FALSE(render(out, start_));
  write_counting(160, 1);
  EXPECT_FALSE(render(out, start_ + 300ms)) << "a new silence period began at the underrun";
  EXPECT_FALSE(feed_->render(-1, out.data(), out.size(), start_ + 2s));
  EXPECT_FALSE(render(out, start_ + 2s + 399ms));
  EXPECT_TRUE(render(out, start_ + 2s + 400ms));
}

TEST_F(SpeakerFeedTest, RefillEndsOnceTheRequestAndAFrameWait) {
  feed_->start_silence(start_);
  std::vector<uint8_t> out(160);
  write_counting(160 + 319, 1);
  EXPECT_FALSE(render(out, start_ + 10ms));
  write_counting(1, 224);
  ASSERT_TRUE(render(out, start_ + 20ms));
  EXPECT_EQ(out[0], 1);
}

TEST_F(SpeakerFeedTest, TheTailOfEndedAudioIsNotPlayedBeforeTheNext) {
  feed_->start_silence(start_ - 1s);
  write_counting(100, 1);
  std::vector<uint8_t> out(160);
  EXPECT_FALSE(render(out, start_));
  EXPECT_EQ(feed_->carried(), 100u);
  EXPECT_FALSE(render(out, start_ + 1s)) << "nothing came during the longest refill";
  EXPECT_EQ(feed_->carried(), 0u);

  write_counting(480, 101);
  ASSERT_TRUE(render(out, start_ + 1s + 10ms));
  EXPECT_EQ(out[0], 101);
}

TEST_F(SpeakerFeedTest, ABacklogBeyond60msLosesItsOldestAudio) {
  feed_->start_silence(start_ - 1s);
  std::vector<uint8_t> out(160);
  struct BacklogCase {
    std::size_t waiting;
    std::size_t first_played;  // offset of the first byte played in what was written
    std::size_t left;          // in the pipe afterwards
  };
  // 160 + 960 bytes may wait; more is cut to 160 + 320.
  const BacklogCase cases[] = {{160 + 960, 0, 960}, {160 + 962, 160 + 962 - 480, 320}, {3000, 3000 - 480, 320}};
  for (const BacklogCase& c : cases) {
    SCOPED_TRACE(c.waiting);
    write_counting(c.waiting, 0);
    ASSERT_TRUE(render(out, start_));
    EXPECT_EQ(out[0], uint8_t(c.first_played));
    std::vector<uint8_t> rest(c.waiting);
    EXPECT_EQ(::read(pipedesc[media::kPipeRead], rest.data(), rest.size()), ssize_t(c.left));
  }
}

}  // namespace
