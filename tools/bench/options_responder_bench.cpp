// Answering OPTIONS under load: the stack (with an application thread answering 200) against baresip, driven by SIPp
// at rising rates. Prints answered requests per second and the 99th-percentile answer time of each.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peers/baresip.h"
#include "peers/find_program.h"
#include "sipp_step.h"
#include "stack_responder.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultRates[] = {200, 500, 1000, 2000};
constexpr auto kStepLength = 5s;

using Results = std::vector<bench::SippResult>;

Results run_rates(uint16_t port, const std::vector<int>& rates) {
  Results results;
  for (const int rate : rates) {
    const bench::SippStep step{.target_port = port, .user = "tester", .rate = rate, .length = kStepLength};
    results.push_back(bench::run_sipp_step(TVX_OPTIONS_SCENARIO, step));
    std::fprintf(stderr, "  %d/s: %zu of %zu answered\n", rate, results.back().answered, results.back().sent);
  }
  return results;
}

Results bench_stack(const std::vector<int>& rates) {
  std::fprintf(stderr, "stack:\n");
  bench::StackResponder stack;
  return run_rates(stack.port(), rates);
}

Results bench_baresip(const std::vector<int>& rates) {
  std::fprintf(stderr, "baresip:\n");
  auto baresip = peers::Baresip::start();
  if (!baresip) return Results(rates.size());
  return run_rates(baresip->sip_port(), rates);
}

// "-" when baresip's figure is 0 (e.g. a p99 under SIPp's 1 ms resolution).
std::string ratio(double stack, double baresip) {
  if (baresip <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", stack / baresip);
  return text;
}

void print_row(int rate, const bench::SippResult& stack, const bench::SippResult& baresip) {
  if (!stack.ran || !baresip.ran) {
    std::printf("%8d  %s%s\n", rate, stack.ran ? "" : "stack step did not run  ",
                baresip.ran ? "" : "baresip step did not run");
    return;
  }
  std::printf("%8d  %12.0f %9.0f  %12.0f %9.0f  %10s %9s\n", rate, stack.answered_per_second, stack.p99_ms,
              baresip.answered_per_second, baresip.p99_ms,
              ratio(stack.answered_per_second, baresip.answered_per_second).c_str(),
              ratio(stack.p99_ms, baresip.p99_ms).c_str());
}

std::vector<int> rates_from(int argc, char** argv) {
  if (argc <= 1) return {std::begin(kDefaultRates), std::end(kDefaultRates)};
  std::vector<int> rates;
  for (int index = 1; index < argc; ++index) rates.push_back(std::atoi(argv[index]));
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  if (!peers::find_program("sipp") || !peers::find_program("baresip")) {
    std::fprintf(stderr, "needs sipp (Debian sip-tester) and baresip (Debian baresip-core)\n");
    return 2;
  }
  const auto rates = rates_from(argc, argv);
  try {
    const auto stack = bench_stack(rates);
    const auto baresip = bench_baresip(rates);
    std::printf("OPTIONS answered per second and 99th-percentile answer time (ms), %lld s per rate\n",
                static_cast<long long>(kStepLength.count()));
    std::printf("%8s  %12s %9s  %12s %9s  %10s %9s\n", "rate/s", "stack ans/s", "stack p99", "baresip ans/s", "bs p99",
                "ans/s x", "p99 x");
    for (size_t index = 0; index < rates.size(); ++index) print_row(rates[index], stack[index], baresip[index]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
