// The converter program on raw streams written here, checked by its WAV bytes and by ffprobe.
// Scenarios:
// - streams of equal, unequal, zero and odd byte lengths: one 16-bit PCM WAV at 8000 Hz with two channels, far end
//   left and microphone right from their first samples, the shorter padded with silence, header sizes to match;
//   the raw files are deleted and no temporary file is left;
// - a missing raw stream, a target folder that does not exist, a wrong argument count: exit 1 with a message, the raw
//   files kept, no target;
// - the header refuses a length its 32-bit sizes cannot hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "peers/ffprobe.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"
#include "wav_header.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `length` bytes of host-order samples first + 0, first + 1, ...; an odd length ends in half a sample.
std::vector<std::uint8_t> raw_stream(std::size_t length, std::int16_t first) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    const auto sample = static_cast<std::int16_t>(first + static_cast<std::int16_t>(i / 2));
    std::memcpy(&bytes[i], &sample, 2);
  }
  if (length % 2) {
    bytes.back() = 0x7F;
  }
  return bytes;
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::int16_t le16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string text_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
}

class ConverterTest : public ::testing::Test {
 protected:
  peers::TempDir dir_{"tvx-converter-"};
  fs::path far_end_ = dir_.path() / "TempFar.raw";
  fs::path microphone_ = dir_.path() / "TempMic.raw";
  fs::path target_ = dir_.path() / "Tvx-26-01-02-030405.wav";

  peers::ProgramResult convert(const fs::path& target) {
    return peers::run_program({TVX_CONVERTER, far_end_.string(), microphone_.string(), target.string()});
  }
};

struct LengthCase {
  const char* name;
  std::size_t far_end_bytes;
  std::size_t microphone_bytes;
  std::size_t frames;
};

TEST_F(ConverterTest, StreamsBecomeTheTwoChannelsOfOneWav) {
  const LengthCase cases[] = {
      {"equal", 640, 640, 320}, {"far end longer", 960, 320, 480}, {"microphone longer", 320, 1000, 500},
      {"both empty", 0, 0, 0},  {"one empty", 0, 322, 161},        {"odd lengths", 641, 643, 321}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(far_end_, raw_stream(c.far_end_bytes, 1000));
    write_bytes(microphone_, raw_stream(c.microphone_bytes, -3000));

    const auto result = convert(target_);
    ASSERT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(fs::exists(far_end_));
    EXPECT_FALSE(fs::exists(microphone_));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);

    const auto wav = read_bytes(target_);
    ASSERT_EQ(wav.size(), 44 + c.frames * 4);
    EXPECT_EQ(text_at(wav, 0), "RIFF");
    EXPECT_EQ(le32(wav, 4), 36 + c.frames * 4);
    EXPECT_EQ(text_at(wav, 8), "WAVE");
    EXPECT_EQ(text_at(wav, 12), "fmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1);       // PCM
    EXPECT_EQ(le16(wav, 22), 2);       // channels
    EXPECT_EQ(le32(wav, 24), 8000u);   // sample rate
    EXPECT_EQ(le32(wav, 28), 32000u);  // bytes per second
    EXPECT_EQ(le16(wav, 32), 4);       // block align
    EXPECT_EQ(le16(wav, 34), 16);      // bits per sample
    EXPECT_EQ(text_at(wav, 36), "data");
    EXPECT_EQ(le32(wav, 40), c.frames * 4);
    for (std::size_t i = 0; i < c.frames; ++i) {
      const int left = i < c.far_end_bytes / 2 ? 1000 + static_cast<int>(i) : 0;
      const int right = i < c.microphone_bytes / 2 ? -3000 + static_cast<int>(i) : 0;
      ASSERT_EQ(le16(wav, 44 + i * 4), left) << "frame " << i;
      ASSERT_EQ(le16(wav, 46 + i * 4), right) << "frame " << i;
    }

    const auto probe = peers::probe_audio_stream(target_);
    EXPECT_EQ(peers::audio_format_text(probe), "pcm_s16le/8000/2");
    if (c.frames > 0) {
      EXPECT_EQ(peers::probe_field(probe, "duration_ts"), std::to_string(c.frames));
    }
    fs::remove(target_);
  }
}

struct FailureCase {
  const char* name;
  bool far_end_present;
  fs::path target;
};

TEST_F(ConverterTest, FailureExitsOneAndKeepsTheRawStreams) {
  const FailureCase cases[] = {{"far end missing", false, target_},
                               {"no such target folder", true, dir_.path() / "missing" / "Tvx.wav"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(far_end_);
    if (c.far_end_present) {
      write_bytes(far_end_, raw_stream(640, 1));
    }
    write_bytes(microphone_, raw_stream(640, 2));

    const auto result = convert(c.target);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find("converter: "), std::string::npos) << result.output;
    EXPECT_EQ(fs::exists(far_end_), c.far_end_present);
    EXPECT_EQ(read_bytes(microphone_).size(), 640u);
    EXPECT_FALSE(fs::exists(c.target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), c.far_end_present ? 2 : 1);
  }
}

TEST_F(ConverterTest, WrongArgumentCountExitsOne) {
  write_bytes(far_end_, raw_stream(64, 1));
  const auto result = peers::run_program({TVX_CONVERTER, far_end_.string(), target_.string()});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.output.find("usage"), std::string::npos);
  EXPECT_TRUE(fs::exists(far_end_));
  EXPECT_FALSE(fs::exists(target_));
}

TEST(WavHeaderTest, RefusesDataBeyondThirtyTwoBitSizes) {
  constexpr std::uint64_t kLargestFrames = (0xFFFFFFFFull - 36) / 4;
  EXPECT_TRUE(converter::wav_header(kLargestFrames, 2, 8000).has_value());
  EXPECT_FALSE(converter::wav_header(kLargestFrames + 1, 2, 8000).has_value());
}

}  // namespace
