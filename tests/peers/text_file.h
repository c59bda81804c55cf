#pragma once

#include <filesystem>
#include <string>

namespace peers {

// Writes a configuration file for a test peer; throws std::runtime_error when it cannot.
void write_text_file(const std::filesystem::path& path, const std::string& text);

// The whole file; empty when it cannot be read (a log not written yet).
std::string read_text_file(const std::filesystem::path& path);

}  // namespace peers
