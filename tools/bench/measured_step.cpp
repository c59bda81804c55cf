#include "measured_step.h"

namespace bench {

MeasuredStep run_measured_step(const std::filesystem::path& scenario, const SippStep& step,
                               const std::function<Usage()>& usage) {
  const Usage before = usage();
  // Braced initialisers run in order: the step, then the usage after it.
  MeasuredStep measured{.sipp = run_sipp_step(scenario, step), .cpu_seconds = 0, .after = usage()};
  measured.cpu_seconds = measured.after.cpu_seconds - before.cpu_seconds;
  return measured;
}

}  // namespace bench
