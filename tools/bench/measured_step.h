#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "peers/baresip.h"
#include "process_usage.h"
#include "sipp_step.h"
#include "stack_responder.h"

namespace bench {

// The cores the side under test, baresip and SIPp are pinned to; -1 leaves one unpinned.
struct Cores {
  int stack = -1;
  int baresip = -1;
  int load = -1;
};

// A side under load: its SIP port on 127.0.0.1, a reading of its usage and the core SIPp loads it from.
struct LoadTarget {
  uint16_t port = 0;
  std::function<Usage()> usage;
  int load_cpu = -1;
};

// The first 32 s of a step, while finished transactions only grow in number (Timer J), apart from the steady
// state after them.
constexpr std::chrono::seconds kGrowthPhase{32};

// Of the times a step measured (SippResult::at_ms), how many fell in its growth phase.
size_t count_in_growth(const std::vector<double>& at_ms);

// A SIPp step with what the side under load spent on it.
struct MeasuredStep {
  Usage before;  // at the start of the step
  SippResult sipp;
  double cpu_seconds = 0;  // spent during the step
  Usage after;             // at the end of the step
  Usage growth_end;        // kGrowthPhase into the step, when the step is longer; else as `after`
};

// Runs SIPp with `scenario` against the target (Request-URI user "tester") at `rate` for `length`, reading the
// target's usage before and after it.
MeasuredStep run_measured_step(const std::filesystem::path& scenario, const LoadTarget& target, int rate,
                               std::chrono::seconds length, std::vector<std::string> extra_sipp_arguments = {});

// Hands `measure` a fresh stack whose application thread answers with `answer` (a null `options_rule` status
// leaves every OPTIONS to it), on the stack's core, and stops the stack after it. Throws std::runtime_error when the
// stack cannot start.
void measure_on_stack(const EventAnswer& answer, const sipua::sipua_options_rule& options_rule, const Cores& cores,
                      const std::function<void(const LoadTarget&)>& measure);
// Hands `measure` a fresh baresip started with `options`, on its core, and stops it after it; false when baresip did
// not start.
bool measure_on_baresip(const peers::BaresipOptions& options, const Cores& cores,
                        const std::function<void(const LoadTarget&)>& measure);

// Pins the calling thread (and the threads it starts later) to the core; -1 lets it run on any.
void pin_this_thread(int cpu);
// Pins every thread of the process to the core; nothing for -1.
void pin_process(pid_t pid, int cpu);

}  // namespace bench
