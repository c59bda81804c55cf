/*
 * Puts a load on a SIP responder with SIPp and records what the responder's side spent meanwhile.
 * The two measure_on functions start a side, pin it to its core and pass its port and usage reader
 * to a callback, which can hand them to run_measured_step. The side lives only as long as that
 * callback runs, so the target must not be used afterwards.
 */
#include "measured_step.h"

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace bench {

namespace {

cpu_set_t cores_for(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu >= 0) {
    CPU_SET(cpu, &set);
    return set;
  }
  // A negative cpu selects every core, which is how an earlier pin is undone.
  for (unsigned core = 0; core < std::thread::hardware_concurrency(); ++core) CPU_SET(core, &set);
  return set;
}

}  // namespace

void pin_this_thread(int cpu) {
  const cpu_set_t set = cores_for(cpu);
  sched_setaffinity(0, sizeof set, &set);
}

void pin_process(pid_t pid, int cpu) {
  if (cpu < 0) return;
  const cpu_set_t set = cores_for(cpu);
  std::error_code error;
  // Affinity belongs to a thread, so each entry under task is set by its own id. With the error
  // code, a process that is already gone gives an empty loop, not an exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    sched_setaffinity(std::stoi(task.path().filename().string()), sizeof set, &set);
}

size_t count_in_growth(const std::vector<double>& at_ms) {
  const auto growth_ms = static_cast<double>(std::chrono::milliseconds(kGrowthPhase).count());
  // The bound is exclusive: 31999.9 ms counts, 32000 ms does not.
  return static_cast<size_t>(std::count_if(at_ms.begin(), at_ms.end(), [&](double at) { return at < growth_ms; }));
}

MeasuredStep run_measured_step(const std::filesystem::path& scenario, const LoadTarget& target, int rate,
                               std::chrono::seconds length, std::vector<std::string> extra_sipp_arguments) {
  const SippStep step{.target_port = target.port,
                      .user = "tester",
                      .rate = rate,
                      .length = length,
                      .extra_arguments = std::move(extra_sipp_arguments),
                      .cpu = target.load_cpu};
  MeasuredStep measured;
  measured.before = target.usage();
  std::optional<Usage> growth_end;
  std::thread growth_reader;
  // run_sipp_step blocks this thread, so the reading at 32 s needs another. A step of exactly 32 s
  // starts none and takes the closing reading.
  if (length > kGrowthPhase) {
    growth_reader = std::thread([&] {
      std::this_thread::sleep_for(kGrowthPhase);
      growth_end = target.usage();
    });
  }
  measured.sipp = run_sipp_step(scenario, step);
  // The join must come before growth_end is read, since the other thread writes it.
  if (growth_reader.joinable()) growth_reader.join();
  measured.after = target.usage();
  measured.growth_end = growth_end.value_or(measured.after);
  measured.cpu_seconds = measured.after.cpu_seconds - measured.before.cpu_seconds;
  return measured;
}

void measure_on_stack(const EventAnswer& answer, const sipua::sipua_options_rule& options_rule, const Cores& cores,
                      const std::function<void(const LoadTarget&)>& measure) {
  // New threads inherit their creator's affinity, so pinning comes before the stack is built and
  // is lifted before measuring.
  pin_this_thread(cores.stack);
  StackResponder stack(answer, options_rule);
  pin_this_thread(-1);
  measure(LoadTarget{.port = stack.port(), .usage = own_threads_usage, .load_cpu = cores.load});
}

bool measure_on_baresip(const peers::BaresipOptions& options, const Cores& cores,
                        const std::function<void(const LoadTarget&)>& measure) {
  auto baresip = peers::Baresip::start(options);
  if (!baresip) return false;
  const pid_t pid = baresip->process_group();
  pin_process(pid, cores.baresip);
  measure(
      LoadTarget{.port = baresip->sip_port(), .usage = [pid] { return process_usage(pid); }, .load_cpu = cores.load});
  return true;
}

}  // namespace bench
