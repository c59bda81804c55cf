// Folders and checks of the recording tests: a private temporary folder and recordings folder, the converter's
// finished WAV files, and our child processes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "peers/temp_dir.h"

namespace media {
class CCallRecorder;
}  // namespace media

namespace media_test {

// Sets (or, with none, unsets) one environment variable and puts the old value back on destruction.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh temporary folder (as $XDG_RUNTIME_DIR) and recordings folder for one test.
struct RecordingPlaces {
  RecordingPlaces();

  peers::TempDir root{"tvx-recording-"};
  std::filesystem::path runtime = root.path() / "runtime";
  std::filesystem::path recordings = root.path() / "recordings";
  ScopedEnvironment runtime_variable{"XDG_RUNTIME_DIR", runtime.string()};

  // Where the recorder puts its raw files under `temporary`.
  static std::filesystem::path raw_folder(const std::filesystem::path& temporary);
};

// The files of `folder` whose names end in `suffix`, sorted.
std::vector<std::filesystem::path> files_ending(const std::filesystem::path& folder, const std::string& suffix);

// Runs `done` until it holds, at most `limit`; whether it did.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Waits until the running recording holds `span` of the far end's stream, at most `limit`: its raw file on disk, which
// the stream's buffer may still trail, has that much. False also without a recorder.
bool wait_until_recorded(const media::CCallRecorder* recorder, std::chrono::milliseconds span,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

// Waits until `folder` holds `count` finished WAV files (and no converter's temporary file), at most `limit`; returns
// those there are by then.
std::vector<std::filesystem::path> wait_for_recordings(const std::filesystem::path& folder, std::size_t count,
                                                       std::chrono::milliseconds limit = std::chrono::seconds(20));

// Waits until `path` is gone, at most `limit`; whether it is.
bool wait_until_gone(const std::filesystem::path& path, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The two channels of a 16-bit stereo WAV file, read with libsndfile; empty when it is no such file.
struct StereoSamples {
  std::vector<std::int16_t> left;
  std::vector<std::int16_t> right;
};
StereoSamples read_stereo_wav(const std::filesystem::path& path);

// Our child processes still there (zombies included), from /proc.
std::vector<pid_t> child_processes();

// Waits until we have no child process left, at most `limit`; whether that happened.
bool wait_for_no_children(std::chrono::milliseconds limit = std::chrono::seconds(20));

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

}  // namespace media_test
