// Answering OPTIONS under load: the stack (its worker answering 200 by the application's rule) against baresip, driven
// by SIPp at rising rates, each rate long enough for finished transactions (32 s) to start leaving. For each side and
// rate it prints the requests answered of those SIPp sent with its failures and timeouts, the 99th-percentile answer
// time, the CPU time per answered request in the first 32 s (while finished transactions grow in number) and after
// them (steady state), the resident memory at the end of the rate, the resident memory it grew by per live
// transaction (the requests answered in the last 32 s) and the resident memory 40 s after the load stopped.
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_cli.h"
#include "measured_step.h"
#include "peers/baresip.h"
#include "tcp_pipeline.h"

namespace {

using namespace std::chrono_literals;

const std::vector<int> kDefaultRates = {200, 500, 1000, 2000};
// Longer than the 32 s transaction life, so the last 8 s of a default step show transactions
// leaving while new ones arrive.
constexpr auto kDefaultStepLength = 40s;
// A finished non-INVITE server transaction lives for Timer J, 64*T1 (RFC 3261 17.2.2).
constexpr long kTransactionLifeSeconds = 32;
// Also longer than the transaction life, so transactions still live when the load stops can expire
// before memory is read again.
constexpr auto kAfterLoad = 40s;

// Figures of one rate for one side. The per-answer figures stay zero when their phase had no
// answers, so a row can still be printed.
struct Measured {
  bench::SippResult sipp;
  size_t answered = 0;
  double p99_ms = 0;
  double growth_cpu_ms_per_answer = 0;
  double steady_cpu_ms_per_answer = 0;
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
    // Splits the answers by phase so that each phase's CPU time is divided by its own answers. At
    // 200/s for 40 s, with all answered, about 6400 of 8000 fall in the first 32 s and 1600 after;
    // 3.2 CPU seconds of growth then give 3200 / 6400 = 0.5 ms per answer.
    const size_t in_growth = bench::count_in_growth(measured.sipp.at_ms["answer"]);
    const double growth_cpu = run.growth_end.cpu_seconds - run.before.cpu_seconds;
    if (in_growth > 0) measured.growth_cpu_ms_per_answer = growth_cpu * 1000.0 / static_cast<double>(in_growth);
    // When every answer came during growth there is nothing to divide by, and the steady figure
    // stays zero.
    if (measured.answered > in_growth)
      measured.steady_cpu_ms_per_answer =
          (run.cpu_seconds - growth_cpu) * 1000.0 / static_cast<double>(measured.answered - in_growth);
  }
  measured.resident_kb = run.after.resident_kb;
  // Only answers of the last 32 s can still be held: 8000 answers at 200/s give min(8000, 6400) =
  // 6400, and 12800 KB of growth is then 2 KB each. A 10 s step with 2000 answers counts all 2000.
  const long live = std::min(static_cast<long>(measured.answered), rate * kTransactionLifeSeconds);
  // The growth is signed: resident memory that shrank during the step gives a negative figure.
  if (live > 0)
    measured.kb_per_live_transaction =
        static_cast<double>(run.after.resident_kb - run.before.resident_kb) / static_cast<double>(live);
  std::this_thread::sleep_for(kAfterLoad);
  measured.resident_after_kb = target.usage().resident_kb;
  return measured;
}

// One side's cell of the row. The field widths add up to 71 characters, which fits the
// 72-character column in the heading and in print_row; larger numbers widen it, and snprintf cuts
// the text at 159 characters.
std::string side(const Measured& measured) {
  if (!measured.sipp.ran) return "did not run";
  char text[160];
  std::snprintf(text, sizeof text, "%6zu/%-6zu %5zu %5zu %6.0f %7.3f %7.3f %7.1f %6.2f %7.1f", measured.answered,
                measured.sipp.sent, measured.sipp.failed, measured.sipp.timeouts, measured.p99_ms,
                measured.growth_cpu_ms_per_answer, measured.steady_cpu_ms_per_answer,
                static_cast<double>(measured.resident_kb) / 1024.0, measured.kb_per_live_transaction,
                static_cast<double>(measured.resident_after_kb) / 1024.0);
  return text;
}

void print_heading(const bench::RateOptions& options) {
  std::printf(
      "OPTIONS under SIPp, %lld s per rate: answered/sent by SIPp, SIPp's failed and timed-out, p99 (ms), CPU per "
      "answered request (ms) in the first %lld s and after them, resident memory at the end (MB), its growth per live "
      "transaction (KB), resident memory %lld s after (MB)\n",
      static_cast<long long>(options.length.count()), static_cast<long long>(bench::kGrowthPhase.count()),
      static_cast<long long>(kAfterLoad.count()));
  std::printf(
      "unequal work: the stack's rule answers each OPTIONS without a transaction (only the answer's text is kept, for "
      "retransmissions), baresip runs a full transaction per request; transaction_bench compares full transactions\n");
  std::printf("%6s  %-72s  %-72s  %7s %7s %7s %7s\n", "rate/s",
              "stack: ans/sent fail tmout p99 cpu-grow cpu-steady RSS KB/tr RSS-after",
              "baresip: ans/sent fail tmout p99 cpu-grow cpu-steady RSS KB/tr RSS-after", "grow x", "steady x", "p99 x",
              "KB/tr x");
}

// Each ratio takes the stack's figure first. The widths must match the second heading line, or the
// columns drift apart.
void print_row(int rate, const Measured& stack, const Measured& baresip) {
  std::printf("%6d  %-72s  %-72s  %7s %7s %7s %7s\n", rate, side(stack).c_str(), side(baresip).c_str(),
              bench::ratio(stack.growth_cpu_ms_per_answer, baresip.growth_cpu_ms_per_answer).c_str(),
              bench::ratio(stack.steady_cpu_ms_per_answer, baresip.steady_cpu_ms_per_answer).c_str(),
              bench::ratio(stack.p99_ms, baresip.p99_ms).c_str(),
              bench::ratio(stack.kb_per_live_transaction, baresip.kb_per_live_transaction).c_str());
}

}  // namespace

// The TCP row: one connection pipelining OPTIONS to each side.
constexpr size_t kPipelined = 20000;
constexpr auto kPipelineTime = 60s;

struct PipelineMeasured {
  bench::PipelineResult pipeline;
  double cpu_ms_per_answer = 0;
  long peak_kb = 0;
};

// Runs the pipeline between two usage readings. The callback decides whose CPU time is counted:
// this process's own threads for the stack, the child process for baresip. The pid must name the
// same process, since it selects the peak memory and decides whether the writer's time is
// subtracted.
PipelineMeasured pipelined(uint16_t port, const std::function<bench::Usage()>& usage, int pid) {
  PipelineMeasured measured;
  const bench::Usage before = usage();
  measured.pipeline = bench::pipeline_options(port, kPipelined, kPipelineTime);
  const bench::Usage after = usage();
  // The writer is a thread of this process: for the stack, its time is not the stack's.
  const double writer = pid == getpid() ? measured.pipeline.writer_cpu_seconds : 0;
  // With 2 CPU seconds between the readings, 0.4 of them the writer's, and 20000 answers, the
  // stack costs 1600 / 20000 = 0.08 ms per answer.
  if (measured.pipeline.answered > 0)
    measured.cpu_ms_per_answer =
        (after.cpu_seconds - before.cpu_seconds - writer) * 1000.0 / static_cast<double>(measured.pipeline.answered);
  measured.peak_kb = bench::peak_resident_kb(pid);
  return measured;
}

double answered_per_second(const PipelineMeasured& measured) {
  if (measured.pipeline.seconds <= 0) return 0;
  return static_cast<double>(measured.pipeline.answered) / measured.pipeline.seconds;
}

std::string pipeline_side(const PipelineMeasured& measured) {
  if (!measured.pipeline.connected) return "did not connect";
  char text[128];
  std::snprintf(text, sizeof text, "%6zu/%-6zu %8.0f %7.3f %7.1f", measured.pipeline.answered, measured.pipeline.sent,
                answered_per_second(measured), measured.cpu_ms_per_answer,
                static_cast<double>(measured.peak_kb) / 1024.0);
  return text;
}

// The stack's responder lives in a block of its own so that it is destroyed before baresip starts
// and the two do not compete.
void run_tcp_row(const bench::Cores& cores) {
  PipelineMeasured stack;
  {
    // A new thread inherits its creator's affinity, so pinning before construction puts the
    // threads the responder starts on the stack's core. The pin is lifted afterwards because this
    // thread goes on to run the client.
    bench::pin_this_thread(cores.stack);
    bench::StackResponder responder(bench::EventAnswer([](const sipua::sipua_event&) {}),
                                    {.status = bench::options_status, .context = nullptr}, IPPROTO_TCP);
    bench::pin_this_thread(-1);
    // The peak covers the whole process, so memory used by the earlier rates would otherwise show
    // up in the TCP figure.
    bench::reset_peak_resident();
    stack = pipelined(responder.port(), bench::own_threads_usage, getpid());
  }
  PipelineMeasured baresip;
  // If baresip does not start, its figures keep their initial values and the row is still printed.
  if (auto peer = peers::Baresip::start({})) {
    const pid_t pid = peer->process_group();
    bench::pin_process(pid, cores.baresip);
    baresip = pipelined(
        peer->sip_port(), [pid] { return bench::process_usage(pid); }, pid);
  }
  std::printf(
      "\nTCP, one connection pipelining %zu OPTIONS: answered/sent, answered per second, CPU per answer (ms), "
      "peak resident memory (MB)\n",
      kPipelined);
  std::printf("  stack:   %s\n  baresip: %s\n  answered per second x %s, CPU per answer x %s, peak RSS x %s\n",
              pipeline_side(stack).c_str(), pipeline_side(baresip).c_str(),
              bench::ratio(answered_per_second(stack), answered_per_second(baresip)).c_str(),
              bench::ratio(stack.cpu_ms_per_answer, baresip.cpu_ms_per_answer).c_str(),
              bench::ratio(static_cast<double>(stack.peak_kb), static_cast<double>(baresip.peak_kb)).c_str());
}

int main(int argc, char** argv) {
  // "--only-tcp" runs the TCP row alone.
  std::vector<char*> arguments(argv, argv + argc);
  // Comparing with a string_view matches the argument's text, not its pointer.
  const auto only_tcp = std::find(arguments.begin(), arguments.end(), std::string_view("--only-tcp"));
  const bool tcp_alone = only_tcp != arguments.end();
  // Removed before the arguments are counted, so the option parsing below does not see the flag.
  if (tcp_alone) arguments.erase(only_tcp);
  const int count = static_cast<int>(arguments.size());
  const bench::RateOptions options =
      bench::rate_options_from(count, arguments.data(), kDefaultRates, kDefaultStepLength);
  if (!tcp_alone) {
    const int result =
        bench::run_load_bench<Measured>(count, arguments.data(),
                                        {.default_rates = kDefaultRates,
                                         .default_length = kDefaultStepLength,
                                         .stack_answer = bench::answer_options,
                                         .options_rule = {.status = bench::options_status, .context = nullptr},
                                         .baresip_options = {},
                                         .measure = measure,
                                         .print_heading = print_heading,
                                         .print_row = print_row});
    // A failed load bench ends the program with its code, and the TCP row is not run.
    if (result != 0) return result;
  }
  run_tcp_row(options.cores);
  return 0;
}
