// The recording tests' folders and checks.
#include "support/recording_places.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "engine/media/recorder/call_recorder.h"
#include "engine/media/recorder/recording_folders.h"

namespace media_test {
namespace {

namespace fs = std::filesystem;

// Sets up a test's folders and environment, then watches the results of a recording from outside:
// file sizes, folder entries and /proc. The waiting checks all go through wait_until(), which
// polls a condition against a deadline, so a slow machine costs time rather than a failure.
// Listing and size checks take an error code, which lets a folder or file that is not there yet
// count as "not yet" instead of throwing.
constexpr auto kPoll = std::chrono::milliseconds(20);

// The parent process id in /proc/<pid>/stat, after the command name in parentheses and the state.
std::optional<pid_t> parent_of(const fs::path& process_folder) {
  std::string stat;
  try {
    std::ifstream in(process_folder / "stat");
    stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::nullopt;  // the process ended while its stat was read
  }
  const auto name_end = stat.rfind(')');
  // The last ')' is sought because the command name may contain one itself. In "12 (cat) S 34" it
  // is at index 7, and the parent id starts four further on, at 11. A stat that could not be
  // opened reads as empty and ends here too.
  if (name_end == std::string::npos || name_end + 4 >= stat.size()) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::atol(stat.c_str() + name_end + 4));
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied before the variable is changed, since setenv may invalidate the pointer. A variable set
  // to an empty text is kept apart from an unset one.
  if (const char* old = std::getenv(name)) {
    old_ = old;
  }
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

RecordingPlaces::RecordingPlaces() {
  fs::create_directory(runtime);
  // The XDG rules ask for a runtime folder that only its owner can enter (mode 0700), whatever the
  // umask gave it.
  fs::permissions(runtime, fs::perms::owner_all);
  fs::create_directory(recordings);
}

fs::path RecordingPlaces::raw_folder(const fs::path& temporary) { return temporary / media::kBundleIdentifier; }

std::vector<fs::path> files_ending(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // The length is compared first, as the subtraction would wrap for a name shorter than the
    // suffix.
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting lets tests rely on positions in the result.
  std::sort(found.begin(), found.end());
  return found;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it is tried at least once even with a zero limit,
  // and once more after the last sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

bool wait_until_recorded(const media::CCallRecorder* recorder, std::chrono::milliseconds span,
                         std::chrono::milliseconds limit) {
  if (recorder == nullptr) {
    return false;
  }
  // Set when the recorder was made and never changed, so reading it beside the mixer thread is safe.
  const std::string path = recorder->input_path();
  // Eight samples of two bytes per millisecond: a span of 500 ms needs 8000 bytes.
  const auto bytes = static_cast<std::uintmax_t>(span.count()) * 16;  // 8000 Hz of 16-bit samples
  return wait_until(
      [&] {
        std::error_code error;
        const auto size = fs::file_size(path, error);
        return !error && size >= bytes;
      },
      limit);
}

std::vector<fs::path> wait_for_recordings(const fs::path& folder, std::size_t count, std::chrono::milliseconds limit) {
  wait_until(
      [&] {
        std::error_code error;
        const auto entries = std::distance(fs::directory_iterator(folder, error), fs::directory_iterator());
        // Counting all entries, not just WAV files, keeps the wait going while a temporary file
        // remains: two WAV files and one other make 3 entries, not the 2 wanted.
        return files_ending(folder, ".wav").size() >= count && entries == static_cast<long>(count);
      },
      limit);
  return files_ending(folder, ".wav");
}

bool wait_until_gone(const fs::path& path, std::chrono::milliseconds limit) {
  return wait_until([&] { return !fs::exists(path); }, limit);
}

StereoSamples read_stereo_wav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  StereoSamples samples;
  if (!file) {
    return samples;
  }
  if (info.channels == 2) {
    // libsndfile counts frames, and a stereo frame is two samples, left then right: frame 3 lies
    // at indexes 6 and 7. Fewer frames than announced may be read, so the loop runs to `got`.
    std::vector<std::int16_t> frames(static_cast<std::size_t>(info.frames) * 2);
    const auto got = sf_readf_short(file, frames.data(), info.frames);
    for (sf_count_t i = 0; i < got; ++i) {
      samples.left.push_back(frames[static_cast<std::size_t>(i) * 2]);
      samples.right.push_back(frames[static_cast<std::size_t>(i) * 2 + 1]);
    }
  }
  sf_close(file);
  return samples;
}

std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names in /proc are processes. One that ended meanwhile has no parent here,
    // which compares unequal to `self` and is skipped.
    if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit) && parent_of(entry.path()) == self) {
      children.push_back(static_cast<pid_t>(std::atol(name.c_str())));
    }
  }
  return children;
}

bool wait_for_no_children(std::chrono::milliseconds limit) {
  // This only looks and does not reap: a zombie keeps the wait going until something else collects
  // it.
  return wait_until([] { return child_processes().empty(); }, limit);
}

std::vector<std::uint8_t> read_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace media_test
