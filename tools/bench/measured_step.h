#pragma once

#include <filesystem>
#include <functional>

#include "process_usage.h"
#include "sipp_step.h"

namespace bench {

// A SIPp step with what the side under load spent on it.
struct MeasuredStep {
  SippResult sipp;
  double cpu_seconds = 0;  // spent during the step
  Usage after;             // at the end of the step
};

// Runs the step, reading the side's usage (`usage`) before and after it.
MeasuredStep run_measured_step(const std::filesystem::path& scenario, const SippStep& step,
                               const std::function<Usage()>& usage);

}  // namespace bench
