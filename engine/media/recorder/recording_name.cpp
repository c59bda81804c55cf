// Time-stamped recording names; the paths already handed out are remembered because the converter creates the file
// only later.
#include "engine/media/recorder/recording_name.h"

#include <sys/stat.h>

#include <mutex>
#include <set>

namespace media {
namespace {

// Turns a time into a stamp, and a stamp into a path that is neither in the process-wide set nor
// on disk. Names are not taken out of the set again, so a path stays reserved even if its
// recording never appears.
constexpr std::size_t kLongestStamp = 273;
constexpr const char* kExtension = "wav";

std::mutex names_lock;
std::set<std::string> names_handed_out;

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string path_for(const std::string& directory, const std::string& name) {
  return directory.empty() ? name + "." + kExtension : directory + "/" + name + "." + kExtension;
}

}  // namespace

std::string recording_time_stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[kLongestStamp + 1];
  const std::size_t length = std::strftime(stamp, sizeof stamp, "Tvx-%y-%m-%d-%H%M%S", &local);
  return std::string(stamp, length);
}

std::string unique_recording_path(const std::string& directory, const std::string& stamp) {
  // Held over both the search and the insert; otherwise two threads could find the same path free.
  const std::lock_guard<std::mutex> hold(names_lock);
  std::string path = path_for(directory, stamp);
  // With S.wav handed out and S-2.wav on disk, number 2 is rejected and 3 gives S-3.wav.
  for (int number = 2; names_handed_out.contains(path) || exists(path); ++number) {
    path = path_for(directory, stamp + "-" + std::to_string(number));
  }
  names_handed_out.insert(path);
  return path;
}

}  // namespace media
