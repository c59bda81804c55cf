// Sound files read as 8000 Hz mono.
// Scenarios:
// - a 44100 Hz stereo file comes out at 8000 Hz with its length and its tone kept, its channels mixed down;
// - a file with 1 MiB of audio data or more is read from disk, giving the same audio as a short one;
// - rewind starts again from the first sample;
// - an 8000 Hz file passes unchanged; a file that is not a sound file cannot be opened.
#include "engine/media/sound/sound_file_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "support/sound_signals.h"

namespace {

// A stereo (or mono) file of `seconds` with `left_hz` on the left and `right_hz` on the right channel.
void write_tone_file(const std::filesystem::path& path, int rate, int channels, double seconds, double left_hz,
                     double right_hz) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<int16_t> left(frames), right(frames), interleaved;
  media_test::fill_sine(left, left_hz, 0.4, 0, rate);
  media_test::fill_sine(right, right_hz, 0.4, 0, rate);
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved.push_back(left[i]);
    if (channels == 2) {
      interleaved.push_back(right[i]);
    }
  }
  sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

std::vector<int16_t> read_all(media::SoundFileReader& reader) {
  std::vector<int16_t> all;
  std::vector<int16_t> piece(333);
  for (std::size_t got; (got = reader.read(piece.data(), piece.size())) > 0;) {
    all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return all;
}

class SoundFileReaderTest : public testing::Test {
 protected:
  peers::TempDir dir_{"tvx-soundfile-"};
};

TEST_F(SoundFileReaderTest, StereoFileComesOutAt8000HzMonoWithItsTones) {
  const auto path = dir_.path() / "stereo.wav";
  write_tone_file(path, 44100, 2, 1.0, 500, 1500);
  auto reader = media::SoundFileReader::open(path);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->in_memory());
  const auto samples = read_all(*reader);
  EXPECT_NEAR(static_cast<double>(samples.size()), 8000.0, 40.0);
  EXPECT_GT(media_test::tone_power(samples, 500), 0.005);
  EXPECT_GT(media_test::tone_power(samples, 1500), 0.005);
  EXPECT_LT(media_test::tone_power(samples, 1000), media_test::tone_power(samples, 500) / 100);
}

TEST_F(SoundFileReaderTest, LongFileIsReadFromDiskWithTheSameAudio) {
  const auto long_path = dir_.path() / "long.wav";
  const auto short_path = dir_.path() / "short.wav";
  // 44100 frames a second x 2 channels x 2 bytes: 6 s is about 1 MiB, 7 s above it.
  write_tone_file(long_path, 44100, 2, 7.0, 700, 700);
  write_tone_file(short_path, 44100, 2, 1.0, 700, 700);
  auto long_reader = media::SoundFileReader::open(long_path);
  auto short_reader = media::SoundFileReader::open(short_path);
  ASSERT_NE(long_reader, nullptr);
  ASSERT_NE(short_reader, nullptr);
  EXPECT_FALSE(long_reader->in_memory());
  const auto from_disk = read_all(*long_reader);
  const auto from_memory = read_all(*short_reader);
  EXPECT_NEAR(static_cast<double>(from_disk.size()), 56000.0, 40.0);
  ASSERT_GT(from_memory.size(), 4000u);
  EXPECT_EQ(std::vector<int16_t>(from_disk.begin(), from_disk.begin() + 4000),
            std::vector<int16_t>(from_memory.begin(), from_memory.begin() + 4000));
}

TEST_F(SoundFileReaderTest, RewindStartsAgainFromTheFirstSample) {
  for (const double seconds : {0.5, 7.0}) {
    const auto path = dir_.path() / ("tone" + std::to_string(seconds) + ".wav");
    write_tone_file(path, 22050, 1, seconds, 600, 600);
    auto reader = media::SoundFileReader::open(path);
    ASSERT_NE(reader, nullptr);
    const auto first = read_all(*reader);
    reader->rewind();
    EXPECT_EQ(read_all(*reader), first) << seconds;
  }
}

TEST_F(SoundFileReaderTest, FileAt8000HzPassesUnchangedAndTextIsRefused) {
  const auto path = dir_.path() / "narrow.wav";
  write_tone_file(path, 8000, 1, 0.25, 440, 440);
  auto reader = media::SoundFileReader::open(path);
  ASSERT_NE(reader, nullptr);
  std::vector<int16_t> expected(2000);
  media_test::fill_sine(expected, 440, 0.4);
  EXPECT_EQ(read_all(*reader), expected);

  peers::write_text_file(dir_.path() / "notes.wav", "not a sound file\n");
  EXPECT_EQ(media::SoundFileReader::open(dir_.path() / "notes.wav"), nullptr);
}

}  // namespace
