#include "measured_step.h"

#include <utility>

namespace bench {

MeasuredStep run_measured_step(const std::filesystem::path& scenario, const LoadTarget& target, int rate,
                               std::chrono::seconds length, std::vector<std::string> extra_sipp_arguments) {
  const SippStep step{.target_port = target.port,
                      .user = "tester",
                      .rate = rate,
                      .length = length,
                      .extra_arguments = std::move(extra_sipp_arguments)};
  // Braced initialisers run in order: the usage before, the step, then the usage after it.
  MeasuredStep measured{
      .before = target.usage(), .sipp = run_sipp_step(scenario, step), .cpu_seconds = 0, .after = target.usage()};
  measured.cpu_seconds = measured.after.cpu_seconds - measured.before.cpu_seconds;
  return measured;
}

void measure_on_stack(const EventAnswer& answer, const std::function<void(const LoadTarget&)>& measure) {
  StackResponder stack(answer);
  measure(LoadTarget{.port = stack.port(), .usage = own_threads_usage});
}

bool measure_on_baresip(const peers::BaresipOptions& options, const std::function<void(const LoadTarget&)>& measure) {
  auto baresip = peers::Baresip::start(options);
  if (!baresip) return false;
  const pid_t pid = baresip->process_group();
  measure(LoadTarget{.port = baresip->sip_port(), .usage = [pid] { return process_usage(pid); }});
  return true;
}

}  // namespace bench
