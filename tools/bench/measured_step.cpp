#include "measured_step.h"

namespace bench {

MeasuredStep run_measured_step(const std::filesystem::path& scenario, const SippStep& step,
                               const std::function<Usage()>& usage) {
  const Usage before = usage();
  MeasuredStep measured{.sipp = run_sipp_step(scenario, step)};
  measured.after = usage();
  measured.cpu_seconds = measured.after.cpu_seconds - before.cpu_seconds;
  return measured;
}

}  // namespace bench
