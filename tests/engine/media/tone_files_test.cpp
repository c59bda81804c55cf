// The tones the build generates into the application folder.
// Scenarios:
// - every dial key's file exists under the name the key-tone player asks for, in its format, sounding the key's two
//   frequencies (A.wav sounds the star key's, which the keypad passes as 'a');
// - the ring tone and the calling ring-back can be played;
// - the raw ring-back and hold music are headerless big-endian 16-bit 8000 Hz mono;
// - the recorder's hold beep is a short headerless host-order 16-bit 8000 Hz mono tone.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/media/sound/sound_file_reader.h"
#include "engine/media/sound/tones_player.h"
#include "support/sound_server.h"
#include "support/sound_signals.h"

namespace {

struct KeyTone {
  char key;
  int format;
  double low;
  double high;
};

int major_format(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    return 0;
  }
  sf_close(file);
  return info.format & SF_FORMAT_TYPEMASK;
}

TEST(ToneFilesTest, EveryKeyHasItsToneFile) {
  const KeyTone tones[] = {{'1', SF_FORMAT_AIFF, 697, 1209}, {'5', SF_FORMAT_AIFF, 770, 1336},
                           {'9', SF_FORMAT_AIFF, 852, 1477}, {'0', SF_FORMAT_AIFF, 941, 1336},
                           {'h', SF_FORMAT_AIFF, 941, 1477}, {'a', SF_FORMAT_WAV, 941, 1209},
                           {'B', SF_FORMAT_WAV, 770, 1633},  {'d', SF_FORMAT_WAV, 941, 1633}};
  for (char key : std::string("0123456789abcdh")) {
    const auto path = media_test::tones_dir() + "/" + media::key_tone_file_name(key);
    EXPECT_NE(major_format(path), 0) << path;
  }
  for (const auto& tone : tones) {
    const auto path = media_test::tones_dir() + "/" + media::key_tone_file_name(tone.key);
    EXPECT_EQ(major_format(path), tone.format) << path;
    auto reader = media::SoundFileReader::open(path);
    ASSERT_NE(reader, nullptr) << path;
    std::vector<int16_t> samples(2000);
    samples.resize(reader->read(samples.data(), samples.size()));
    EXPECT_NEAR(static_cast<double>(samples.size()), 1200.0, 20.0) << path;
    const double noise = media_test::tone_power(samples, 1100);
    EXPECT_GT(media_test::tone_power(samples, tone.low), 20 * noise) << path;
    EXPECT_GT(media_test::tone_power(samples, tone.high), 20 * noise) << path;
  }
}

TEST(ToneFilesTest, RingTonesCanBePlayed) {
  for (const char* name : {"ringTone.aiff", "call.wav"}) {
    auto reader = media::SoundFileReader::open(media_test::tones_dir() + "/" + name);
    ASSERT_NE(reader, nullptr) << name;
    std::vector<int16_t> samples(8000);
    EXPECT_GT(reader->read(samples.data(), samples.size()), 4000u) << name;
  }
}

std::vector<int16_t> read_big_endian(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        static_cast<int16_t>((static_cast<uint8_t>(bytes[2 * i]) << 8) | static_cast<uint8_t>(bytes[2 * i + 1]));
  }
  return samples;
}

TEST(ToneFilesTest, RawTonesAreBigEndian8000HzMono) {
  const auto ring_back = read_big_endian(media_test::tones_dir() + "/ringback.wav");
  ASSERT_EQ(ring_back.size(), 6u * 8000);
  const std::span first_seconds = std::span(ring_back).first(16000);
  EXPECT_GT(media_test::tone_power(first_seconds, 440), 0.005);
  EXPECT_GT(media_test::tone_power(first_seconds, 480), 0.005);
  EXPECT_LT(media_test::tone_power(first_seconds, 1000), 1e-5);
  EXPECT_TRUE(std::all_of(ring_back.begin() + 16000, ring_back.end(), [](int16_t s) { return s == 0; }));

  const auto music = read_big_endian(media_test::tones_dir() + "/MusicOnHold.raw");
  ASSERT_GT(music.size(), 8000u);
  // The first note: middle C and its octave.
  EXPECT_GT(media_test::tone_power(std::span(music).first(1600), 261.63), 0.005);
}

TEST(ToneFilesTest, HoldBeepIsAShortHostOrderTone) {
  std::ifstream in(media_test::tones_dir() + "/beep.raw", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<int16_t> beep(bytes.size() / 2);
  std::memcpy(beep.data(), bytes.data(), beep.size() * sizeof(int16_t));
  // Over 500 bytes and no multiple of them, so the recorder appends it in chunks with a short last one.
  EXPECT_EQ(bytes.size(), 4800u);
  EXPECT_GT(media_test::tone_power(beep, 1400), 0.01);
  EXPECT_LT(media_test::tone_power(beep, 1000), 1e-4);
  EXPECT_LT(media_test::tone_power(beep, 440), 1e-4);
}

}  // namespace
