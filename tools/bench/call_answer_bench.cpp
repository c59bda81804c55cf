// Answering calls under load: the stack (with an application thread answering every INVITE with 200) against
// baresip answering by itself, each called by SIPp (INVITE, ACK, a pause, BYE) at rising call rates. The stack runs
// no media engine, and baresip's audio source is a bridge device nothing feeds, so that neither sends audio; baresip
// still opens its RTP sockets and audio player per call, which the output says. For each side and rate it prints the
// calls completed (BYE answered) of those attempted, the calls completed per second, the time from INVITE to its 200
// (median and 99th percentile), the CPU time per completed call and the ratios of the two. Signalling is also set
// beside signalling: all of the stack's CPU against baresip's main thread alone (its SIP and timers), over the whole
// step and, for a step longer than the growth phase, over the calls that ended after it.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_cli.h"
#include "measured_step.h"
#include "peers/baresip.h"
#include "peers/free_port.h"
#include "stack_responder.h"

namespace {

using namespace std::chrono_literals;

const std::vector<int> kDefaultRates = {50, 100, 200, 400};
constexpr auto kDefaultStepLength = 60s;
constexpr int kPauseMs = 1000;
// baresip takes 4 calls at once unless told otherwise.
constexpr int kBaresipMaxCalls = 4000;

struct Measured {
  bench::SippResult sipp;
  size_t completed = 0;
  double completed_per_second = 0;
  double setup_p50_ms = 0;
  double setup_p99_ms = 0;
  double cpu_ms_per_call = 0;
  double signalling_ms_per_call = 0;  // the stack's whole CPU, baresip's main thread
  // The same for the calls that ended after the growth phase, while as many calls end as start; 0 for a short step.
  double steady_signalling_ms_per_call = 0;
};

// The stack reads no main thread of its own (it is the benchmark's), so all its CPU counts; baresip's main thread.
double signalling_seconds(const bench::Usage& from, const bench::Usage& to) {
  const double main_thread = to.main_thread_cpu_seconds - from.main_thread_cpu_seconds;
  return main_thread > 0 ? main_thread : to.cpu_seconds - from.cpu_seconds;
}

// One rate against a fresh answerer.
Measured measure(const bench::LoadTarget& target, int rate, std::chrono::seconds length) {
  // Room for every call of a slow answerer: SIPp's own limit is three times the rate.
  const int call_limit = rate * (kPauseMs / 1000 + 1) * 10;
  const bench::MeasuredStep run =
      bench::run_measured_step(TVX_CALL_SCENARIO, target, rate, length,
                               {"-d", std::to_string(kPauseMs), "-l", std::to_string(call_limit),
                                // SIPp's own media port, away from other SIPp runs
                                "-mp", std::to_string(peers::free_udp_port())});
  Measured measured{.sipp = run.sipp, .completed = run.sipp.count("hangup")};
  measured.completed_per_second = static_cast<double>(measured.completed) / static_cast<double>(length.count());
  measured.setup_p50_ms = bench::percentile(measured.sipp.times["setup"], 0.5);
  measured.setup_p99_ms = bench::percentile(measured.sipp.times["setup"], 0.99);
  if (measured.completed > 0) {
    const auto per_call = [&](double seconds) { return seconds * 1000.0 / static_cast<double>(measured.completed); };
    measured.cpu_ms_per_call = per_call(run.cpu_seconds);
    measured.signalling_ms_per_call = per_call(signalling_seconds(run.before, run.after));
  }
  const size_t in_growth = bench::count_in_growth(measured.sipp.at_ms["hangup"]);
  if (length > bench::kGrowthPhase && measured.completed > in_growth)
    measured.steady_signalling_ms_per_call =
        signalling_seconds(run.growth_end, run.after) * 1000.0 / static_cast<double>(measured.completed - in_growth);
  return measured;
}

peers::BaresipOptions answering_baresip() {
  peers::BaresipOptions options;
  options.auto_answer = true;
  options.max_calls = kBaresipMaxCalls;
  // A source nothing feeds: no tone to encode and send, as the stack sends no audio either (baresip answers no call
  // without a source).
  options.audio_source = "aubridge,silent";
  return options;
}

std::string side(const Measured& measured) {
  if (!measured.sipp.ran) return "did not run";
  char text[128];
  std::snprintf(text, sizeof text, "%6zu/%-6zu %6.1f %5.0f %5.0f %7.3f %7.3f %7.3f", measured.completed,
                measured.sipp.sent, measured.completed_per_second, measured.setup_p50_ms, measured.setup_p99_ms,
                measured.cpu_ms_per_call, measured.signalling_ms_per_call, measured.steady_signalling_ms_per_call);
  return text;
}

void print_heading(const bench::RateOptions& options) {
  std::printf(
      "Calls under SIPp (INVITE, ACK, %d ms, BYE), %lld s per rate: completed/attempted, completed per second, "
      "INVITE to 200 median and p99 (ms), CPU per completed call (ms), signalling CPU per completed call (ms: the "
      "stack's against baresip's main thread), the same for the calls ended after the first %lld s (steady; 0 for "
      "shorter steps)\n"
      "Media: neither side sends audio (the stack runs no media engine, baresip's source is an aubridge device nothing "
      "feeds); baresip still opens an RTP socket pair and an audio player per call, which the stack leaves to the "
      "engine\n",
      kPauseMs, static_cast<long long>(options.length.count()), static_cast<long long>(bench::kGrowthPhase.count()));
  std::printf(
      "%6s  %-56s  %-56s  %6s %6s %6s %6s %6s\n", "rate/s", "stack: done/tried  /s  p50  p99 cpu/call sig/call steady",
      "baresip: done/tried  /s  p50  p99 cpu/call sig/call steady", "cpu x", "sig x", "stdy x", "p50 x", "p99 x");
}

void print_row(int rate, const Measured& stack, const Measured& baresip) {
  std::printf("%6d  %-56s  %-56s  %6s %6s %6s %6s %6s\n", rate, side(stack).c_str(), side(baresip).c_str(),
              bench::ratio(stack.cpu_ms_per_call, baresip.cpu_ms_per_call).c_str(),
              bench::ratio(stack.signalling_ms_per_call, baresip.signalling_ms_per_call).c_str(),
              bench::ratio(stack.steady_signalling_ms_per_call, baresip.steady_signalling_ms_per_call).c_str(),
              bench::ratio(stack.setup_p50_ms, baresip.setup_p50_ms).c_str(),
              bench::ratio(stack.setup_p99_ms, baresip.setup_p99_ms).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_load_bench<Measured>(argc, argv,
                                         {.default_rates = kDefaultRates,
                                          .default_length = kDefaultStepLength,
                                          .stack_answer = bench::answer_calls,
                                          .baresip_options = answering_baresip(),
                                          .measure = measure,
                                          .print_heading = print_heading,
                                          .print_row = print_row});
}
