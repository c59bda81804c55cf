#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

// One step of load: a SIPp client scenario started at a fixed rate for a fixed time against 127.0.0.1:target_port.
struct SippStep {
  uint16_t target_port = 0;
  std::string user;  // user part of the Request-URI
  int rate = 0;      // scenarios started per second
  std::chrono::seconds length{5};
  std::vector<std::string> extra_arguments;  // e.g. "-d" and the pause of a call
  int cpu = -1;                              // the core SIPp runs on, -1 for any
};

struct SippResult {
  bool ran = false;     // SIPp ran and wrote its response times (within its time, or stopped after it)
  size_t sent = 0;      // scenarios started, by SIPp's own count
  size_t failed = 0;    // scenarios SIPp counted as failed
  size_t timeouts = 0;  // of them, those whose answer did not come in time
  // The measured times of each response-time name (rtd) of the scenario, in milliseconds (SIPp measures whole ones).
  std::map<std::string, std::vector<double>> times;
  // When each of those times was measured, in milliseconds from the first of any name.
  std::map<std::string, std::vector<double>> at_ms;

  size_t count(const std::string& rtd) const;
};

// The value below which the fraction (0.5, 0.99) of the values lie; 0 without values.
double percentile(std::vector<double> values, double fraction);

// Runs SIPp with `scenario` in a temporary directory; a scenario's response times mark what it completed.
SippResult run_sipp_step(const std::filesystem::path& scenario, const SippStep& step);

}  // namespace bench
