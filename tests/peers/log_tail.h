#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace peers {

// The last `lines` lines of a log file, for reports on a server that failed; empty when it cannot be read.
std::string log_tail(const std::filesystem::path& log_path, size_t lines = 40);

// Where the log ends now (0 when it does not exist yet): a mark for log_says_since, as a peer run again on new ports
// appends to the same log.
size_t log_end(const std::filesystem::path& log_path);
// Whether the log has `words` in what was written after `mark`.
bool log_says_since(const std::filesystem::path& log_path, size_t mark, std::string_view words);

}  // namespace peers
