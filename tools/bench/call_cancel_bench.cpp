// Calls that ring and are cancelled: SIPp calls the phone core (its lines ringing as in the program) and a baresip
// callee in one run (INVITE, 180, 1 s of ringing, CANCEL, 487), the same number of calls at the same rate each. For
// each side it prints the calls completed of those attempted, the CPU time per completed call of the callee's
// process, and the ratio of the two.
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "bench_cli.h"
#include "callee_run.h"
#include "engine/media/settings/setting_keys.h"
#include "peers/baresip.h"
#include "phone_under_bench.h"
#include "sipp_step.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultCalls = 100;
// Two calls a second ringing 1 s each keep about three at once: below the five lines and baresip's four calls.
constexpr int kRate = 2;

struct Measured {
  bench::SippResult sipp;
  size_t completed = 0;
  double cpu_ms_per_call = 0;
};

bench::SippStep step_at(uint16_t port, int calls) {
  return {.target_port = port,
          .user = "tester",
          .rate = kRate,
          .length = std::chrono::seconds(calls / kRate),
          .extra_arguments = {}};
}

Measured measure(uint16_t port, pid_t callee, int calls, const bench::CalleePump& pump) {
  Measured measured;
  const bench::CalleeRun run = bench::run_at_callee(
      callee, [&] { return bench::run_sipp_step(TVX_CANCEL_SCENARIO, step_at(port, calls)); }, pump);
  measured.sipp = run.sipp;
  measured.completed = run.sipp.count("cancel");
  if (measured.completed > 0)
    measured.cpu_ms_per_call = run.cpu_seconds * 1000 / static_cast<double>(measured.completed);
  return measured;
}

Measured measure_phone(int calls) {
  bench::PhoneUnderBench phone;
  // A caller without an account of ours rings as a peer.
  phone.defaults().set(setting::kAdvFoneConn, true);
  return measure(phone.sip_port(), getpid(), calls, [](const std::atomic<bool>& done) { bench::pump_qt_loop(done); });
}

Measured measure_baresip(int calls) {
  auto baresip = peers::Baresip::start();
  if (baresip == nullptr) return {};
  return measure(baresip->sip_port(), baresip->process_group(), calls, bench::wait_for);
}

void print_side(const char* name, const Measured& measured) {
  if (!measured.sipp.ran) {
    std::printf("%-8s did not run\n", name);
    return;
  }
  std::printf("%-8s %5zu/%-5zu %8.3f\n", name, measured.completed, measured.sipp.sent, measured.cpu_ms_per_call);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const auto run = bench::measure_side_by_side<Measured>(argc, argv, kDefaultCalls, measure_phone, measure_baresip);
  if (!run) return 2;
  const auto& [calls, ours, theirs] = *run;
  std::printf("%d calls at %d/s from SIPp (INVITE, 180, 1 s, CANCEL, 487): completed/attempted, CPU per call (ms)\n",
              calls, kRate);
  print_side("phone", ours);
  print_side("baresip", theirs);
  std::printf("ratio phone/baresip: cpu per call %s\n",
              bench::ratio(ours.cpu_ms_per_call, theirs.cpu_ms_per_call).c_str());
  return ours.completed > 0 && theirs.completed > 0 ? 0 : 1;
}
