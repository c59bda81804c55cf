// Answering OPTIONS under load: the stack (with an application thread answering 200) against baresip, driven by SIPp
// at rising rates, each rate long enough for finished transactions (32 s) to start leaving. For each side and rate it
// prints the requests answered of those sent, the 99th-percentile answer time, the CPU time per answered request and
// the resident memory at the end of the rate.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "peers/baresip.h"
#include "peers/find_program.h"
#include "process_usage.h"
#include "sipp_step.h"
#include "stack_responder.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultRates[] = {200, 500, 1000, 2000};
constexpr auto kDefaultStepLength = 40s;

struct Measured {
  bench::SippResult sipp;
  double cpu_ms_per_answer = 0;
  long resident_kb = 0;
};

// One rate against a fresh responder: `usage` reads the responder's CPU and memory.
Measured measure(uint16_t port, int rate, std::chrono::seconds length, const std::function<bench::Usage()>& usage) {
  const bench::SippStep step{.target_port = port, .user = "tester", .rate = rate, .length = length};
  const bench::Usage before = usage();
  Measured measured{.sipp = bench::run_sipp_step(TVX_OPTIONS_SCENARIO, step)};
  const bench::Usage after = usage();
  if (measured.sipp.answered > 0)
    measured.cpu_ms_per_answer =
        (after.cpu_seconds - before.cpu_seconds) * 1000.0 / static_cast<double>(measured.sipp.answered);
  measured.resident_kb = after.resident_kb;
  return measured;
}

Measured measure_stack(int rate, std::chrono::seconds length) {
  bench::StackResponder stack;
  return measure(stack.port(), rate, length, bench::own_threads_usage);
}

Measured measure_baresip(int rate, std::chrono::seconds length) {
  auto baresip = peers::Baresip::start();
  if (!baresip) return Measured{};
  const pid_t pid = baresip->process_group();
  return measure(baresip->sip_port(), rate, length, [pid] { return bench::process_usage(pid); });
}

// "-" when the yardstick's figure is 0 (e.g. a p99 under SIPp's 1 ms resolution).
std::string ratio(double ours, double yardstick) {
  if (yardstick <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ours / yardstick);
  return text;
}

std::string side(const Measured& measured) {
  if (!measured.sipp.ran) return "did not run";
  char text[96];
  std::snprintf(text, sizeof text, "%6zu/%-6zu %6.0f %8.3f %7.1f", measured.sipp.answered, measured.sipp.sent,
                measured.sipp.p99_ms, measured.cpu_ms_per_answer, static_cast<double>(measured.resident_kb) / 1024.0);
  return text;
}

void print_row(int rate, const Measured& stack, const Measured& baresip) {
  std::printf("%6d  %-36s  %-36s  %7s %7s\n", rate, side(stack).c_str(), side(baresip).c_str(),
              ratio(stack.cpu_ms_per_answer, baresip.cpu_ms_per_answer).c_str(),
              ratio(stack.sipp.p99_ms, baresip.sipp.p99_ms).c_str());
}

struct Options {
  std::vector<int> rates;
  std::chrono::seconds length = kDefaultStepLength;
};

// [--seconds N] [rate...]
Options options_from(int argc, char** argv) {
  Options options;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "--seconds" && index + 1 < argc)
      options.length = std::chrono::seconds(std::atoi(argv[++index]));
    else
      options.rates.push_back(std::atoi(argument.c_str()));
  }
  if (options.rates.empty()) options.rates.assign(std::begin(kDefaultRates), std::end(kDefaultRates));
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (!peers::find_program("sipp") || !peers::find_program("baresip")) {
    std::fprintf(stderr, "needs sipp (Debian sip-tester) and baresip (Debian baresip-core)\n");
    return 2;
  }
  const Options options = options_from(argc, argv);
  try {
    std::vector<Measured> stack;
    std::vector<Measured> baresip;
    for (const int rate : options.rates) {
      std::fprintf(stderr, "%d/s: stack\n", rate);
      stack.push_back(measure_stack(rate, options.length));
      std::fprintf(stderr, "%d/s: baresip\n", rate);
      baresip.push_back(measure_baresip(rate, options.length));
    }
    std::printf(
        "OPTIONS under SIPp, %lld s per rate: answered/sent, p99 (ms), CPU per answered request (ms), "
        "resident memory at the end (MB)\n",
        static_cast<long long>(options.length.count()));
    std::printf("%6s  %-36s  %-36s  %7s %7s\n", "rate/s", "stack: ans/sent p99 cpu/ans RSS",
                "baresip: ans/sent p99 cpu/ans RSS", "cpu x", "p99 x");
    for (size_t index = 0; index < options.rates.size(); ++index)
      print_row(options.rates[index], stack[index], baresip[index]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
