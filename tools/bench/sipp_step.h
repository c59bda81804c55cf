#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

// One step of load: SIPp's OPTIONS client at a fixed rate for a fixed time against 127.0.0.1:target_port.
struct SippStep {
  uint16_t target_port = 0;
  std::string user;  // user part of the Request-URI
  int rate = 0;      // requests per second
  std::chrono::seconds length{5};
};

struct SippResult {
  bool ran = false;  // SIPp ran to its end within bounds and wrote its answer times
  size_t sent = 0;
  size_t answered = 0;
  double p99_ms = 0;  // SIPp measures in whole milliseconds
};

// Runs SIPp with `scenario` (whose one response time is the time to the 200) in a temporary directory.
SippResult run_sipp_step(const std::filesystem::path& scenario, const SippStep& step);

}  // namespace bench
