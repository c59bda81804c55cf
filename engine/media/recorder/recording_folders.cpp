// The XDG folders behind the temporary folder.
#include "engine/media/recorder/recording_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace media {
namespace {

// Picks the folder for the raw recordings: the runtime folder, else "tmp" in the cache folder,
// with the home folder used to find the cache when its variable is of no use. An unset or relative
// variable leads to the next candidate, but a folder that cannot be made ends the search with
// none.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kWorkFolderMode = 0775;

// An absolute path from the environment variable `name`, or none.
std::optional<std::filesystem::path> absolute_from_environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty value is refused here too, as its first character is the terminating zero.
  if (!value || value[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_folder() {
  if (auto home = absolute_from_environment("HOME")) {
    return home;
  }
  const passwd* user = getpwuid(getuid());
  if (!user || !user->pw_dir || user->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(user->pw_dir);
}

// Creates `folder` with `mode` unless a folder of that name is already there.
bool make_folder(const std::filesystem::path& folder, mode_t mode) {
  // Creating first and checking afterwards copes with another process making the folder at the
  // same moment. The umask applies, so 0775 under umask 022 gives 0755; a folder already there
  // keeps its mode.
  if (mkdir(folder.c_str(), mode) == 0) {
    return true;
  }
  struct stat info {};
  // errno is tested before stat runs, because stat may overwrite it.
  return errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<std::filesystem::path> temporary_items_folder() {
  if (auto runtime = absolute_from_environment("XDG_RUNTIME_DIR")) {
    return runtime;
  }
  auto cache = absolute_from_environment("XDG_CACHE_HOME");
  if (!cache) {
    const auto home = home_folder();
    if (!home) {
      return std::nullopt;
    }
    cache = *home / ".cache";
  }
  const auto folder = *cache / "tmp";
  // mkdir makes one level at a time, so the cache folder has to come before "tmp".
  if (!make_folder(*cache, kPrivateFolderMode) || !make_folder(folder, kPrivateFolderMode)) {
    return std::nullopt;
  }
  return folder;
}

std::optional<std::filesystem::path> recording_work_folder() {
  const auto temporary = temporary_items_folder();
  if (!temporary) {
    return std::nullopt;
  }
  const auto folder = *temporary / kBundleIdentifier;
  if (!make_folder(folder, kWorkFolderMode)) {
    return std::nullopt;
  }
  return folder;
}

}  // namespace media
