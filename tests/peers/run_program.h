#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace peers {

// What a program that ran to its end left behind.
struct ProgramResult {
  int exit_status = -1;  // the exit status, or -1 when a signal ended it
  std::string output;    // its standard output and standard error, in the order written
};

// Runs `argv` (argv[0] looked up in PATH unless it has a slash) with stdin from /dev/null in the working directory
// `directory` (empty: ours) and waits for it. Throws std::runtime_error when it cannot be started or has not ended
// within `limit` (it is killed then).
ProgramResult run_program(const std::vector<std::string>& argv, const std::filesystem::path& directory = {},
                          std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace peers
