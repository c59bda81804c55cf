#include "sipp_step.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "peers/free_port.h"
#include "peers/log_tail.h"
#include "peers/process.h"
#include "peers/temp_dir.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// SIPp gets this long after the step to finish late scenarios (a call's pause included); then it is stopped.
constexpr auto kDrainTime = 8s;
constexpr auto kExitPoll = 50ms;
// Every answer time at once: SIPp drops a last, partial batch.
constexpr int kRttRowsPerWrite = 1;

// SIPp writes its answer times into its working directory, so a shell enters the step's directory first.
std::vector<std::string> command_line(const std::filesystem::path& scenario, const SippStep& step) {
  const auto requests = static_cast<long long>(step.rate) * step.length.count();
  std::vector<std::string> arguments{"/bin/sh",
                                     "-c",
                                     "cd \"$0\" && exec \"$@\"",
                                     scenario.parent_path().string(),
                                     "sipp",
                                     "127.0.0.1:" + std::to_string(step.target_port),
                                     "-sf",
                                     scenario.string(),
                                     "-s",
                                     step.user,
                                     "-nd",  // no BYE or CANCEL of its own after a failed request
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(peers::free_udp_port()),
                                     "-r",
                                     std::to_string(step.rate),
                                     "-m",
                                     std::to_string(requests),
                                     "-timeout",
                                     std::to_string((step.length + kDrainTime).count()) + "s",
                                     "-trace_rtt",
                                     "-rtt_freq",
                                     std::to_string(kRttRowsPerWrite)};
  arguments.insert(arguments.end(), step.extra_arguments.begin(), step.extra_arguments.end());
  return arguments;
}

bool ends_within(peers::Process& sipp, std::chrono::steady_clock::duration within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (sipp.running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kExitPoll);
  }
  return true;
}

// SIPp names the file after the scenario and its pid.
std::optional<std::filesystem::path> rtt_file(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().string().ends_with("_rtt.csv")) return entry.path();
  }
  return std::nullopt;
}

// Rows "Date_ms;response_time_ms;rtd_name" after a header line: the response times by name.
std::map<std::string, std::vector<double>> read_response_times(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::map<std::string, std::vector<double>> times;
  std::string line;
  std::getline(file, line);
  while (std::getline(file, line)) {
    const auto first = line.find(';');
    const auto second = first == std::string::npos ? first : line.find(';', first + 1);
    if (second == std::string::npos) continue;
    times[line.substr(second + 1)].push_back(std::stod(line.substr(first + 1, second - first - 1)));
  }
  return times;
}

}  // namespace

size_t SippResult::count(const std::string& rtd) const {
  const auto found = times.find(rtd);
  return found == times.end() ? 0 : found->second.size();
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::max<size_t>(rank, 1) - 1];
}

SippResult run_sipp_step(const std::filesystem::path& scenario, const SippStep& step) {
  peers::TempDir dir("tvx-sipp-");
  const auto own_scenario = dir.path() / scenario.filename();
  std::filesystem::copy_file(scenario, own_scenario);
  peers::Process sipp(command_line(own_scenario, step), dir.path() / "sipp.log");
  const bool ended = ends_within(sipp, step.length + 2 * kDrainTime);
  sipp.stop();
  const auto path = rtt_file(dir.path());
  // SIPp that ran out of time still wrote what it completed; its unfinished scenarios count as failed.
  if (!ended || !path) {
    std::cerr << "SIPp " << (path ? "did not end in time" : "wrote no response times") << "; end of its output:\n"
              << peers::log_tail(dir.path() / "sipp.log", 12) << '\n';
  }
  if (!path) return SippResult{};
  return SippResult{.ran = true,
                    .sent = static_cast<size_t>(step.rate) * static_cast<size_t>(step.length.count()),
                    .times = read_response_times(*path)};
}

}  // namespace bench
