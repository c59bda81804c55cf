#pragma once

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "measured_step.h"

namespace bench {

// The rates and the time per rate of a load benchmark.
struct RateOptions {
  std::vector<int> rates;
  std::chrono::seconds length;
  Cores cores;
};

// "[--seconds N] [--cores STACK,BARESIP,SIPP] [rate...]", with the defaults for what is not given.
RateOptions rate_options_from(int argc, char** argv, const std::vector<int>& default_rates,
                              std::chrono::seconds default_length);

// ours / yardstick with two decimals; "-" when the yardstick's figure is 0 (e.g. a time under SIPp's 1 ms).
std::string ratio(double ours, double yardstick);

// The machine's load average (/proc/loadavg) and the cores the run was pinned to, on stdout, marked `when`.
void print_load_average(const char* when);

// SIPp and baresip are on the PATH; else says on stderr what to install.
bool load_peers_installed();

// A load benchmark: the stack and baresip measured side by side at each rate, each on a fresh start, then a table of
// both. A side that did not start stays a default Measured.
template <typename Measured>
struct LoadBench {
  std::vector<int> default_rates;
  std::chrono::seconds default_length;
  EventAnswer stack_answer;                  // how the stack's application thread answers
  sipua::sipua_options_rule options_rule{};  // the rule the stack's worker answers OPTIONS by, if any
  peers::BaresipOptions baresip_options;
  std::function<Measured(const LoadTarget& target, int rate, std::chrono::seconds length)> measure;
  std::function<void(const RateOptions&)> print_heading;
  std::function<void(int rate, const Measured& stack, const Measured& baresip)> print_row;
};

// The benchmark's main: 0, 1 when a measurement failed, 2 without SIPp or baresip.
template <typename Measured>
int run_load_bench(int argc, char** argv, const LoadBench<Measured>& load) {
  if (!load_peers_installed()) return 2;
  const RateOptions options = rate_options_from(argc, argv, load.default_rates, load.default_length);
  print_load_average("before");
  try {
    std::vector<Measured> stack;
    std::vector<Measured> baresip;
    for (const int rate : options.rates) {
      const auto at_rate = [&](const LoadTarget& target) { return load.measure(target, rate, options.length); };
      std::fprintf(stderr, "%d/s: stack\n", rate);
      stack.emplace_back();
      measure_on_stack(load.stack_answer, load.options_rule, options.cores,
                       [&](const LoadTarget& target) { stack.back() = at_rate(target); });
      std::fprintf(stderr, "%d/s: baresip\n", rate);
      baresip.emplace_back();
      measure_on_baresip(load.baresip_options, options.cores,
                         [&](const LoadTarget& target) { baresip.back() = at_rate(target); });
    }
    print_load_average("after");
    load.print_heading(options);
    for (size_t index = 0; index < options.rates.size(); ++index)
      load.print_row(options.rates[index], stack[index], baresip[index]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench failed: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace bench
