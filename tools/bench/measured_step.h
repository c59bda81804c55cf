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

// A side under load: its SIP port on 127.0.0.1 and a reading of its usage.
struct LoadTarget {
  uint16_t port = 0;
  std::function<Usage()> usage;
};

// A SIPp step with what the side under load spent on it.
struct MeasuredStep {
  Usage before;  // at the start of the step
  SippResult sipp;
  double cpu_seconds = 0;  // spent during the step
  Usage after;             // at the end of the step
};

// Runs SIPp with `scenario` against the target (Request-URI user "tester") at `rate` for `length`, reading the
// target's usage before and after it.
MeasuredStep run_measured_step(const std::filesystem::path& scenario, const LoadTarget& target, int rate,
                               std::chrono::seconds length, std::vector<std::string> extra_sipp_arguments = {});

// Hands `measure` a fresh stack whose application thread answers with `answer`, and stops the stack after it.
// Throws std::runtime_error when the stack cannot start.
void measure_on_stack(const EventAnswer& answer, const std::function<void(const LoadTarget&)>& measure);
// Hands `measure` a fresh baresip started with `options`, and stops it after it; false when baresip did not start.
bool measure_on_baresip(const peers::BaresipOptions& options, const std::function<void(const LoadTarget&)>& measure);

}  // namespace bench
