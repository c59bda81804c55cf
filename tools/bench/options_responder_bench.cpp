// Answering OPTIONS under load: the stack (with an application thread answering 200) against baresip, driven by SIPp
// at rising rates, each rate long enough for finished transactions (32 s) to start leaving. For each side and rate it
// prints the requests answered of those sent, the 99th-percentile answer time, the CPU time per answered request, the
// resident memory at the end of the rate, the resident memory it grew by per live transaction (the requests answered
// in the last 32 s) and the resident memory 40 s after the load stopped.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_cli.h"
#include "measured_step.h"
#include "peers/baresip.h"

namespace {

using namespace std::chrono_literals;

const std::vector<int> kDefaultRates = {200, 500, 1000, 2000};
constexpr auto kDefaultStepLength = 40s;
// A finished non-INVITE server transaction lives for Timer J, 64*T1 (RFC 3261 17.2.2).
constexpr long kTransactionLifeSeconds = 32;
constexpr auto kAfterLoad = 40s;

struct Measured {
  bench::SippResult sipp;
  size_t answered = 0;
  double p99_ms = 0;
  double cpu_ms_per_answer = 0;
  long resident_kb = 0;
  double kb_per_live_transaction = 0;
  long resident_after_kb = 0;  // kAfterLoad after the step
};

// One rate against a fresh responder.
Measured measure(const bench::LoadTarget& target, int rate, std::chrono::seconds length) {
  const bench::MeasuredStep run = bench::run_measured_step(TVX_OPTIONS_SCENARIO, target, rate, length);
  Measured measured{.sipp = run.sipp, .answered = run.sipp.count("answer")};
  if (measured.answered > 0) {
    measured.p99_ms = bench::percentile(measured.sipp.times["answer"], 0.99);
    measured.cpu_ms_per_answer = run.cpu_seconds * 1000.0 / static_cast<double>(measured.answered);
  }
  measured.resident_kb = run.after.resident_kb;
  const long live = std::min(static_cast<long>(measured.answered), rate * kTransactionLifeSeconds);
  if (live > 0)
    measured.kb_per_live_transaction =
        static_cast<double>(run.after.resident_kb - run.before.resident_kb) / static_cast<double>(live);
  std::this_thread::sleep_for(kAfterLoad);
  measured.resident_after_kb = target.usage().resident_kb;
  return measured;
}

std::string side(const Measured& measured) {
  if (!measured.sipp.ran) return "did not run";
  char text[128];
  std::snprintf(text, sizeof text, "%6zu/%-6zu %6.0f %8.3f %7.1f %6.2f %7.1f", measured.answered, measured.sipp.sent,
                measured.p99_ms, measured.cpu_ms_per_answer, static_cast<double>(measured.resident_kb) / 1024.0,
                measured.kb_per_live_transaction, static_cast<double>(measured.resident_after_kb) / 1024.0);
  return text;
}

void print_heading(const bench::RateOptions& options) {
  std::printf(
      "OPTIONS under SIPp, %lld s per rate: answered/sent, p99 (ms), CPU per answered request (ms), "
      "resident memory at the end (MB), its growth per live transaction (KB), resident memory %lld s after (MB)\n",
      static_cast<long long>(options.length.count()), static_cast<long long>(kAfterLoad.count()));
  std::printf("%6s  %-51s  %-51s  %7s %7s %7s\n", "rate/s", "stack: ans/sent p99 cpu/ans RSS KB/tr RSS-after",
              "baresip: ans/sent p99 cpu/ans RSS KB/tr RSS-after", "cpu x", "p99 x", "KB/tr x");
}

void print_row(int rate, const Measured& stack, const Measured& baresip) {
  std::printf("%6d  %-51s  %-51s  %7s %7s %7s\n", rate, side(stack).c_str(), side(baresip).c_str(),
              bench::ratio(stack.cpu_ms_per_answer, baresip.cpu_ms_per_answer).c_str(),
              bench::ratio(stack.p99_ms, baresip.p99_ms).c_str(),
              bench::ratio(stack.kb_per_live_transaction, baresip.kb_per_live_transaction).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_load_bench<Measured>(argc, argv,
                                         {.default_rates = kDefaultRates,
                                          .default_length = kDefaultStepLength,
                                          .stack_answer = bench::answer_options,
                                          .baresip_options = {},
                                          .measure = measure,
                                          .print_heading = print_heading,
                                          .print_row = print_row});
}
