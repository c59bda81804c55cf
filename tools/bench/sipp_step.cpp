#include "sipp_step.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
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
// taskset's list of every core it may use.
const std::string kAnyCpu = "0-" + std::to_string(std::thread::hardware_concurrency() - 1);

// SIPp writes its answer times into its working directory, so a shell enters the step's directory first.
std::vector<std::string> command_line(const std::filesystem::path& scenario, const SippStep& step) {
  const auto requests = static_cast<long long>(step.rate) * step.length.count();
  std::vector<std::string> arguments{"taskset",
                                     "-c",
                                     step.cpu >= 0 ? std::to_string(step.cpu) : kAnyCpu,
                                     "/bin/sh",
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
                                     std::to_string(kRttRowsPerWrite),
                                     "-trace_stat",
                                     "-fd",
                                     "1"};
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

// SIPp names its files after the scenario and its pid: the answer times end in "_rtt.csv", the statistics in "_.csv".
std::optional<std::filesystem::path> file_ending(const std::filesystem::path& dir, const std::string& ending) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().string().ends_with(ending)) return entry.path();
  }
  return std::nullopt;
}

// Rows "Date_ms;response_time_ms;rtd_name" after a header line: the response times by name, with when each came.
void read_response_times(const std::filesystem::path& path, SippResult& result) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  std::optional<double> first_date;
  while (std::getline(file, line)) {
    const auto first = line.find(';');
    const auto second = first == std::string::npos ? first : line.find(';', first + 1);
    if (second == std::string::npos) continue;
    const std::string name = line.substr(second + 1);
    const double date = std::stod(line.substr(0, first));
    if (!first_date) first_date = date;
    result.times[name].push_back(std::stod(line.substr(first + 1, second - first - 1)));
    result.at_ms[name].push_back(date - *first_date);
  }
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, ';');) fields.push_back(field);
  return fields;
}

// The cumulative counters of SIPp's last statistics row, by column name.
std::map<std::string, size_t> read_counters(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string header;
  std::string line;
  std::string last;
  std::getline(file, header);
  while (std::getline(file, line))
    if (!line.empty()) last = line;
  const std::vector<std::string> names = fields_of(header);
  const std::vector<std::string> values = fields_of(last);
  std::map<std::string, size_t> counters;
  for (size_t index = 0; index < names.size() && index < values.size(); ++index) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(values[index].c_str(), &end, 10);
    if (end != values[index].c_str()) counters[names[index]] = static_cast<size_t>(value);
  }
  return counters;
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
  const auto path = file_ending(dir.path(), "_rtt.csv");
  // SIPp that ran out of time still wrote what it completed; its unfinished scenarios count as failed.
  if (!ended || !path) {
    std::cerr << "SIPp " << (path ? "did not end in time" : "wrote no response times") << "; end of its output:\n"
              << peers::log_tail(dir.path() / "sipp.log", 12) << '\n';
  }
  if (!path) return SippResult{};
  SippResult result;
  result.ran = true;
  read_response_times(*path, result);
  if (const auto statistics = file_ending(dir.path(), "_.csv")) {
    std::map<std::string, size_t> counters = read_counters(*statistics);
    result.sent = counters["TotalCallCreated"];
    result.failed = counters["FailedCall(C)"];
    result.timeouts = counters["FailedTimeoutOnRecv(C)"];
  }
  return result;
}

}  // namespace bench
