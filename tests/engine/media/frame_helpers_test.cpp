// The small frame helpers: the saturating sum of two sample buffers and the G.729 frame-length table.
#include "engine/media/codec/frame_helpers.h"

#include <gtest/gtest.h>

namespace media {
namespace {

TEST(FrameHelpersTest, CombineSamplesSaturatesAtBothEnds) {
  const std::int16_t a[] = {1000, 30000, -30000, 32767, -32768, 0};
  const std::int16_t b[] = {-500, 5000, -5000, 1, -1, 0};
  const std::int16_t expected[] = {500, 32767, -32768, 32767, -32768, 0};
  std::int16_t out[6] = {};
  CombineSamples(a, b, out, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out[i], expected[i]) << i;
  }
}

TEST(FrameHelpersTest, G729FrameLengthByType) {
  const int expected[] = {0, 2, 8, 10, 15};
  for (int type = 0; type < 5; ++type) {
    EXPECT_EQ(g729_frame_length(type), expected[type]) << type;
  }
  EXPECT_EQ(g729_frame_length(-1), 0);
  EXPECT_EQ(g729_frame_length(5), 0);
}

}  // namespace
}  // namespace media
