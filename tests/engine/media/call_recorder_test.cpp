// The call recorder driven directly, with the real converter and hold beep of the application folder.
// Scenarios:
// - a recording started and stopped with nothing written: two empty private raw files, one converter run, one WAV of
//   no samples, the raw files deleted by the converter;
// - far end 440 Hz and microphone 1000 Hz: a 16-bit 8000 Hz stereo WAV (ffprobe), far end left and microphone right
//   (Goertzel per channel), the shorter channel padded with silence;
// - the hold signal appends the beep file byte for byte; without a beep file nothing is appended; the raw files stay
//   when the recorder is deleted unconverted;
// - a converter missing or not executable: one "Converter did not start" line, the raw files kept, no child left;
// - two recordings stopped in one second: two WAV files;
// - no directory (null or empty): the WAV goes to the working directory under its bare name;
// - a temporary folder that cannot be had: no raw files, nothing converted, no message;
// - without $XDG_RUNTIME_DIR (unset or relative) the raw files go to a 0700 folder in the user's cache folder.
#include "engine/media/recorder/call_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "peers/ffprobe.h"
#include "support/recording_places.h"
#include "support/signals.h"
#include "support/sound_server.h"
#include "support/sound_signals.h"

namespace {

namespace fs = std::filesystem;
using media::CCallRecorder;
using media_test::RecordingPlaces;

constexpr std::size_t kFrameBytes = 320;

// Writes `samples` to the recorder in mixer-sized frames through `write`.
template <typename Write>
void write_in_frames(const std::vector<int16_t>& samples, Write write) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
  const std::size_t length = samples.size() * sizeof(int16_t);
  for (std::size_t at = 0; at < length; at += kFrameBytes) {
    write(bytes + at, std::min(kFrameBytes, length - at));
  }
}

class CallRecorderTest : public ::testing::Test {
 protected:
  RecordingPlaces places_;
  fs::path raw_folder_ = RecordingPlaces::raw_folder(places_.runtime);

  std::unique_ptr<CCallRecorder> make_recorder(const char* directory) {
    return std::make_unique<CCallRecorder>(0, directory, fs::path(media_test::bundle_dir()) / "Contents/Resources");
  }
  std::unique_ptr<CCallRecorder> make_recorder() { return make_recorder(places_.recordings.c_str()); }

  // Every converter started has ended and been reaped: no zombie stays.
  void TearDown() override { EXPECT_TRUE(media_test::wait_for_no_children()); }

  // Converts and deletes the recorder, as the engine does at a stop.
  static void stop(std::unique_ptr<CCallRecorder> recorder) {
    recorder->ConvertToOutputFormat();
    recorder.reset();
  }
};

TEST_F(CallRecorderTest, RecordingWithoutCallGivesOneEmptyWav) {
  auto recorder = make_recorder();
  const fs::path input = recorder->input_path();
  const fs::path output = recorder->output_path();
  EXPECT_EQ(media_test::files_ending(raw_folder_, ".raw"),
            (std::vector{std::min(input, output), std::max(input, output)}));
  for (const auto& raw : {input, output}) {
    EXPECT_TRUE(std::regex_match(raw.filename().string(), std::regex("Temp.{6}\\.raw"))) << raw;
    EXPECT_EQ(fs::file_size(raw), 0u);
    EXPECT_EQ(fs::status(raw).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }

  stop(std::move(recorder));
  const auto wavs = media_test::wait_for_recordings(places_.recordings, 1);
  ASSERT_EQ(wavs.size(), 1u);
  EXPECT_EQ(peers::audio_format_text(peers::probe_audio_stream(wavs[0])), "pcm_s16le/8000/2");
  EXPECT_EQ(fs::file_size(wavs[0]), 44u);
  EXPECT_TRUE(media_test::wait_until_gone(input));
  EXPECT_TRUE(media_test::wait_until_gone(output));
}

TEST_F(CallRecorderTest, FarEndIsLeftAndMicrophoneIsRight) {
  auto recorder = make_recorder();
  write_in_frames(media_test::tone(440, 1.0),
                  [&](auto data, auto length) { recorder->WriteInputStream(data, length); });
  write_in_frames(media_test::tone(1000, 1.5),
                  [&](auto data, auto length) { recorder->WriteOutputStream(data, length); });
  stop(std::move(recorder));

  const auto wavs = media_test::wait_for_recordings(places_.recordings, 1);
  ASSERT_EQ(wavs.size(), 1u);
  const auto probe = peers::probe_audio_stream(wavs[0]);
  EXPECT_EQ(peers::audio_format_text(probe), "pcm_s16le/8000/2");
  EXPECT_EQ(peers::probe_field(probe, "duration_ts"), "12000");

  const auto wav = media_test::read_stereo_wav(wavs[0]);
  ASSERT_EQ(wav.left.size(), 12000u);
  const std::span left_call = std::span(wav.left).first(8000);
  const std::span right_call = std::span(wav.right).first(8000);
  EXPECT_GT(media_test::tone_power(left_call, 440), 0.03);
  EXPECT_LT(media_test::tone_power(left_call, 1000), 1e-5);
  EXPECT_GT(media_test::tone_power(right_call, 1000), 0.03);
  EXPECT_LT(media_test::tone_power(right_call, 440), 1e-5);
  EXPECT_EQ(wav.left, [&] {
    auto expected = media_test::tone(440, 1.0);
    expected.resize(12000);
    return expected;
  }());
  EXPECT_GT(media_test::tone_power(std::span(wav.right).subspan(8000), 1000), 0.03);
}

TEST_F(CallRecorderTest, HoldSignalAppendsTheBeepFile) {
  const auto beep = media_test::read_file_bytes(media_test::tones_dir() + "/beep.raw");
  ASSERT_GT(beep.size(), 500u);
  const std::vector<std::uint8_t> before = {1, 2, 3, 4};

  auto recorder = make_recorder();
  recorder->WriteInputStream(before.data(), before.size());
  recorder->AddHoldSignal();
  const fs::path input = recorder->input_path();
  const fs::path output = recorder->output_path();
  recorder.reset();

  auto expected = before;
  expected.insert(expected.end(), beep.begin(), beep.end());
  EXPECT_EQ(media_test::read_file_bytes(input), expected);
  EXPECT_EQ(fs::file_size(output), 0u);

  // A resources folder without the beep appends nothing.
  peers::TempDir empty_bundle("tvx-bundle-");
  auto without_beep = std::make_unique<CCallRecorder>(0, places_.recordings.c_str(), empty_bundle.path().string());
  without_beep->AddHoldSignal();
  without_beep->WriteInputStream(before.data(), before.size());
  const fs::path bare_input = without_beep->input_path();
  without_beep.reset();
  EXPECT_EQ(media_test::read_file_bytes(bare_input), before);
}

struct BrokenConverterCase {
  const char* name;
  bool file_present;
};

TEST_F(CallRecorderTest, ConverterThatCannotStartKeepsTheRawFiles) {
  for (const auto& c : {BrokenConverterCase{"missing", false}, BrokenConverterCase{"not executable", true}}) {
    SCOPED_TRACE(c.name);
    peers::TempDir bundle("tvx-bundle-");
    const auto tools = bundle.path() / "Tools";
    fs::create_directories(tools);
    if (c.file_present) {
      std::ofstream(tools / "converter") << "#!/bin/sh\nexit 0\n";
      fs::permissions(tools / "converter", fs::perms::owner_read | fs::perms::owner_write);
    }
    CCallRecorder recorder(0, places_.recordings.c_str(), bundle.path().string());
    const std::vector<std::uint8_t> frame(kFrameBytes, 7);
    recorder.WriteInputStream(frame.data(), frame.size());

    testing::internal::CaptureStdout();
    recorder.ConvertToOutputFormat();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Converter did not start\n");
    EXPECT_EQ(fs::file_size(recorder.input_path()), kFrameBytes);
    EXPECT_TRUE(fs::exists(recorder.output_path()));
    EXPECT_TRUE(media_test::child_processes().empty());
    EXPECT_TRUE(media_test::files_ending(places_.recordings, "").empty());
  }
}

TEST_F(CallRecorderTest, TwoStopsInOneSecondGiveTwoFiles) {
  auto first = make_recorder();
  auto second = make_recorder();
  const std::vector<std::uint8_t> frame(kFrameBytes, 1);
  first->WriteInputStream(frame.data(), frame.size());
  second->WriteOutputStream(frame.data(), frame.size());
  stop(std::move(first));
  stop(std::move(second));

  const auto wavs = media_test::wait_for_recordings(places_.recordings, 2);
  ASSERT_EQ(wavs.size(), 2u);
  for (const auto& wav : wavs) {
    EXPECT_EQ(media_test::read_stereo_wav(wav).left.size(), kFrameBytes / 2) << wav;
    EXPECT_TRUE(std::regex_match(wav.filename().string(), std::regex(R"(Tvx-\d{2}-\d{2}-\d{2}-\d{6}(-2)?\.wav)")));
  }
}

TEST_F(CallRecorderTest, NoDirectoryMeansTheWorkingDirectory) {
  const fs::path old_directory = fs::current_path();
  for (const char* directory : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(directory ? "empty" : "null");
    peers::TempDir working("tvx-working-");
    fs::current_path(working.path());
    auto recorder = make_recorder(directory);
    EXPECT_TRUE(std::regex_match(recorder->GenerateRecFilePath(), std::regex(R"(Tvx-[-0-9]+\.wav)")));
    stop(std::move(recorder));
    const auto wavs = media_test::wait_for_recordings(working.path(), 1);
    fs::current_path(old_directory);
    ASSERT_EQ(wavs.size(), 1u);
    EXPECT_TRUE(std::regex_match(wavs[0].filename().string(), std::regex(R"(Tvx-[-0-9]+\.wav)")));
  }
}

TEST_F(CallRecorderTest, UnusableTemporaryFolderRecordsNothing) {
  const auto blocker = places_.root.path() / "a-file";
  std::ofstream(blocker) << "x";
  // A plain file where a folder must be: this holds for root as well, which write permissions would not stop.
  std::ofstream(raw_folder_) << "x";
  for (const auto& runtime : {blocker / "runtime", places_.runtime}) {
    SCOPED_TRACE(runtime);
    media_test::ScopedEnvironment variable("XDG_RUNTIME_DIR", runtime.string());
    testing::internal::CaptureStdout();
    auto recorder = make_recorder();
    EXPECT_EQ(recorder->input_path(), "");
    EXPECT_EQ(recorder->output_path(), "");
    const std::vector<std::uint8_t> frame(kFrameBytes, 1);
    recorder->WriteInputStream(frame.data(), frame.size());
    recorder->WriteOutputStream(frame.data(), frame.size());
    recorder->AddHoldSignal();
    stop(std::move(recorder));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(media_test::child_processes().empty());
  }
  EXPECT_TRUE(media_test::files_ending(places_.recordings, "").empty());
}

TEST_F(CallRecorderTest, WithoutRuntimeFolderTheCacheFolderServes) {
  const auto cache = places_.root.path() / "cache";
  const media_test::ScopedEnvironment cache_variable("XDG_CACHE_HOME", cache.string());
  for (const auto& runtime : {std::optional<std::string>(), std::optional<std::string>("relative/runtime")}) {
    SCOPED_TRACE(runtime.value_or("unset"));
    media_test::ScopedEnvironment variable("XDG_RUNTIME_DIR", runtime);
    auto recorder = make_recorder();
    const auto folder = RecordingPlaces::raw_folder(cache / "tmp");
    EXPECT_EQ(fs::path(recorder->input_path()).parent_path(), folder);
    EXPECT_EQ(fs::path(recorder->output_path()).parent_path(), folder);
    EXPECT_EQ(fs::status(cache / "tmp").permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

}  // namespace
