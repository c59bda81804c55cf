// Where a call recording keeps its raw streams and finds the hold beep and the converter.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace media {

// The folder name under the temporary folder, as the application is known to the desktop.
inline constexpr const char* kBundleIdentifier = "com.qelm.Tavrinolex";

// The helper programs' folder inside the application's resources folder.
inline constexpr const char* kToolsFolder = "Tools";

// The user's private temporary folder: $XDG_RUNTIME_DIR, else a folder "tmp" of mode 0700 in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), created when missing. Relative paths in either variable are ignored. None when
// no such folder is known or it cannot be made. Any thread.
std::optional<std::filesystem::path> temporary_items_folder();

// The recordings' own folder, the bundle identifier's folder inside the temporary folder, created with mode 0775
// when missing; none when it cannot be had.
std::optional<std::filesystem::path> recording_work_folder();

}  // namespace media
