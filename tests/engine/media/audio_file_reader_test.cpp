// The tone-file reader, on raw big-endian files it writes into a temporary tones folder:
// - frames come in host byte order; a 1000-byte file in 320-byte frames gives three frames, then starts again;
// - a file of 1 MiB or more is read frame by frame and starts again after one empty frame at its end;
// - a file just under 1 MiB is read whole and loops without a gap;
// - a file shorter than one frame, an empty file, a missing file and a name with a folder part give nothing;
// - ResetOffset goes back to the first frame.
#include "engine/media/tones/audio_file_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "peers/temp_dir.h"

namespace media {
namespace {

class AudioFileReaderTest : public ::testing::Test {
 protected:
  // A file of `samples` samples whose values count up from 0, written big-endian.
  void write_tone(const char* name, std::size_t samples) {
    std::ofstream out(folder_.path() / name, std::ios::binary);
    for (std::size_t i = 0; i < samples; ++i) {
      const auto value = static_cast<std::uint16_t>(i);
      const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
      out.write(bytes, 2);
    }
  }

  // The first sample of the next frame of `bytes`, or -1 when the reader gives nothing.
  int next_frame_start(CAudioFileReader& reader, std::size_t bytes) {
    std::vector<std::int16_t> frame(bytes / 2);
    if (reader.GetNextFrame(reinterpret_cast<std::uint8_t*>(frame.data()), bytes) != bytes) {
      return -1;
    }
    for (std::size_t i = 1; i < frame.size(); ++i) {
      EXPECT_EQ(static_cast<std::uint16_t>(frame[i]), static_cast<std::uint16_t>(frame[0] + i)) << "sample " << i;
    }
    return static_cast<std::uint16_t>(frame[0]);
  }

  // Writes a file of `samples` samples, opens it and reads its whole 320-byte frames in order.
  void read_every_whole_frame(CAudioFileReader& reader, std::size_t samples) {
    write_tone("MusicOnHold.raw", samples);
    ASSERT_EQ(reader.InitAFReader("MusicOnHold.raw", folder_.path()), 1);
    for (std::size_t i = 0; i < samples * 2 / 320; ++i) {
      ASSERT_EQ(next_frame_start(reader, 320), static_cast<int>((i * 160) & 0xFFFF)) << "frame " << i;
    }
  }

  peers::TempDir folder_{"tvx-tones-"};
};

TEST_F(AudioFileReaderTest, SmallFileLoopsSkippingTheShortTail) {
  write_tone("ringback.wav", 500);  // 1000 bytes
  CAudioFileReader reader;
  ASSERT_EQ(reader.InitAFReader("ringback.wav", folder_.path()), 1);
  EXPECT_EQ(reader.path(), (folder_.path() / "ringback.wav").string());
  for (const int start : {0, 160, 320, 0, 160, 320, 0}) {
    EXPECT_EQ(next_frame_start(reader, 320), start);
  }
}

TEST_F(AudioFileReaderTest, FileJustUnderOneMebibyteLoopsWithoutAGap) {
  constexpr std::size_t kSamples = (1 << 19) - 80;  // 160 bytes under 1 MiB: 3276 frames and a 160-byte tail
  CAudioFileReader reader;
  read_every_whole_frame(reader, kSamples);
  EXPECT_EQ(next_frame_start(reader, 320), 0);
}

TEST_F(AudioFileReaderTest, FileOfOneMebibyteOrMoreIsReadFrameByFrame) {
  constexpr std::size_t kSamples = (1 << 19) + 80;  // 160 bytes over 1 MiB
  CAudioFileReader reader;
  read_every_whole_frame(reader, kSamples);
  EXPECT_EQ(next_frame_start(reader, 320), -1);  // the short tail: nothing, then the beginning again
  EXPECT_EQ(next_frame_start(reader, 320), 0);
  EXPECT_EQ(next_frame_start(reader, 320), 160);
}

TEST_F(AudioFileReaderTest, ResetOffsetGoesBackToTheFirstFrame) {
  for (const std::size_t samples : {std::size_t{4000}, std::size_t{(1 << 19) + 80}}) {
    write_tone("tone.raw", samples);
    CAudioFileReader reader;
    ASSERT_EQ(reader.InitAFReader("tone.raw", folder_.path()), 1);
    EXPECT_EQ(next_frame_start(reader, 320), 0);
    EXPECT_EQ(next_frame_start(reader, 320), 160);
    reader.ResetOffset();
    EXPECT_EQ(next_frame_start(reader, 320), 0) << samples;
  }
}

TEST_F(AudioFileReaderTest, FilesThatCannotServeAFrameGiveNothing) {
  write_tone("short.raw", 100);  // 200 bytes, under one frame
  write_tone("empty.raw", 0);
  struct Case {
    const char* name;
    int init;
  };
  const Case cases[] = {{"short.raw", 1}, {"empty.raw", 1}, {"missing.raw", 0}, {"", 0}, {"../short.raw", 0}};
  for (const Case& c : cases) {
    CAudioFileReader reader;
    EXPECT_EQ(reader.InitAFReader(c.name, folder_.path()), c.init) << c.name;
    std::uint8_t frame[320];
    EXPECT_EQ(reader.GetNextFrame(frame, sizeof frame), 0u) << c.name;
    EXPECT_EQ(reader.GetNextFrame(nullptr, sizeof frame), 0u) << c.name;
  }
}

TEST(OrderConverterTest, SwapsSampleBytesInModesZeroAndOne) {
  for (const int mode : {0, 1, 2}) {
    std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(OrderConverter(bytes, 5, mode), bytes);
    const bool swapped = mode != 2;
    EXPECT_EQ(bytes[0], swapped ? 2 : 1) << mode;
    EXPECT_EQ(bytes[3], swapped ? 3 : 4) << mode;
    EXPECT_EQ(bytes[4], 5) << mode;
  }
}

}  // namespace
}  // namespace media
