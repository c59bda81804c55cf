#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace peers {

// The last `lines` lines of a log file, for reports on a server that failed; empty when it cannot be read.
std::string log_tail(const std::filesystem::path& log_path, size_t lines = 40);

}  // namespace peers
