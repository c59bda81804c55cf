// The names of finished recordings.
#pragma once

#include <ctime>
#include <string>

namespace media {

// The local time `when` as "Tvx-%y-%m-%d-%H%M%S".
std::string recording_time_stamp(std::time_t when);

// "<directory>/<stamp>.wav", or "<stamp>.wav" (relative to the working directory) when `directory` is empty. When
// this process has handed out that path before, or a file of that name exists, "-2", "-3", ... is added to the stamp
// until the path is new: two recordings stopped in the same second must not overwrite each other. Any thread.
std::string unique_recording_path(const std::string& directory, const std::string& stamp);

}  // namespace media
