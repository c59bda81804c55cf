// Requests that take full transactions under load: MESSAGE (answered 200) and SUBSCRIBE as a presence fetch (answered
// 200, then a NOTIFY that ends it, answered by SIPp), driven by SIPp at 200 and 1000 per second. Each rate runs, in
// one run and one after the other, the stack (an application thread answering through the stack's API), the bare
// floor (poll, recvfrom and sendto with the answer copied as text), the libosip2 floor (the same with every message
// parsed and every answer printed by libosip2) and baresip (its presence module answering the SUBSCRIBEs). The floors
// keep no transactions and resend nothing: they are what any responder must spend, so the stack's ratio to them says
// how much its transactions cost. For each side it prints the requests completed of those SIPp sent, SIPp's failures,
// the 99th-percentile answer time, the CPU per completed request and the resident memory at the end.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_cli.h"
#include "floor_responder.h"
#include "measured_step.h"
#include "peers/baresip.h"

namespace {

using namespace std::chrono_literals;

const std::vector<int> kDefaultRates = {200, 1000};
// Past Timer J (32 s), so that finished transactions also leave.
constexpr auto kDefaultStepLength = 40s;

struct Method {
  const char* name;
  const char* scenario;
  const char* completed_rtd;  // the response time whose count is the requests completed
  bench::EventAnswer stack_answer;
};

const Method kMethods[] = {
    {"MESSAGE", TVX_MESSAGE_SCENARIO, "answer", bench::answer_messages},
    {"SUBSCRIBE", TVX_SUBSCRIBE_SCENARIO, "notify", bench::answer_subscriptions},
};

struct Measured {
  bool ran = false;
  size_t completed = 0;
  size_t sent = 0;
  size_t failed = 0;
  double p99_ms = 0;
  double cpu_ms_per_request = 0;
  long resident_kb = 0;
};

Measured measure(const Method& method, const bench::LoadTarget& target, int rate, std::chrono::seconds length) {
  const bench::MeasuredStep run = bench::run_measured_step(method.scenario, target, rate, length);
  Measured measured{
      .ran = run.sipp.ran,
      .completed = run.sipp.count(method.completed_rtd),
      .sent = run.sipp.sent,
      .failed = run.sipp.failed,
      .p99_ms = run.sipp.times.contains("answer") ? bench::percentile(run.sipp.times.at("answer"), 0.99) : 0,
      .resident_kb = run.after.resident_kb};
  if (measured.completed > 0)
    measured.cpu_ms_per_request = run.cpu_seconds * 1000.0 / static_cast<double>(measured.completed);
  return measured;
}

// A floor on the stack's core, measured as the stack is: the threads of this process but the main one.
Measured measure_floor(bench::FloorKind kind, const Method& method, const bench::Cores& cores, int rate,
                       std::chrono::seconds length) {
  bench::pin_this_thread(cores.stack);
  bench::FloorResponder floor(kind);
  bench::pin_this_thread(-1);
  Measured measured =
      measure(method, {.port = floor.port(), .usage = bench::own_threads_usage, .load_cpu = cores.load}, rate, length);
  measured.resident_kb = 0;  // the process's, not the floor's
  return measured;
}

struct Row {
  int rate = 0;
  Measured stack, bare, parsed, baresip;
};

std::string side(const Measured& measured) {
  if (!measured.ran) return "did not run";
  char memory[16] = "     -";
  if (measured.resident_kb > 0)
    std::snprintf(memory, sizeof memory, "%6.1f", static_cast<double>(measured.resident_kb) / 1024.0);
  char text[96];
  std::snprintf(text, sizeof text, "%6zu/%-6zu %5zu %5.0f %7.4f %s", measured.completed, measured.sent, measured.failed,
                measured.p99_ms, measured.cpu_ms_per_request, memory);
  return text;
}

void print_table(const Method& method, const std::vector<Row>& rows, std::chrono::seconds length) {
  std::printf(
      "\n%s under SIPp, %lld s per rate: completed/sent, SIPp's failed, p99 answer (ms), CPU per completed request "
      "(ms), RSS at the end (MB; the stack's is this process's, the floors' is not told apart from it)\n",
      method.name, static_cast<long long>(length.count()));
  std::printf(
      "unequal work, on purpose: the floors keep no transaction and resend nothing; the stack and baresip run full "
      "transactions\n");
  std::printf("%6s  %-42s  %-42s  %-42s  %-42s  %9s %9s %9s\n", "rate/s", "stack: done/sent fail p99 cpu/req RSS",
              "floor: done/sent fail p99 cpu/req", "libosip2: done/sent fail p99 cpu/req",
              "baresip: done/sent fail p99 cpu/req RSS", "/baresip", "/floor", "/libosip2");
  for (const Row& row : rows)
    std::printf("%6d  %-42s  %-42s  %-42s  %-42s  %9s %9s %9s\n", row.rate, side(row.stack).c_str(),
                side(row.bare).c_str(), side(row.parsed).c_str(), side(row.baresip).c_str(),
                bench::ratio(row.stack.cpu_ms_per_request, row.baresip.cpu_ms_per_request).c_str(),
                bench::ratio(row.stack.cpu_ms_per_request, row.bare.cpu_ms_per_request).c_str(),
                bench::ratio(row.stack.cpu_ms_per_request, row.parsed.cpu_ms_per_request).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::load_peers_installed()) return 2;
  const bench::RateOptions options = bench::rate_options_from(argc, argv, kDefaultRates, kDefaultStepLength);
  peers::BaresipOptions baresip_options;
  baresip_options.presence = true;  // answers presence SUBSCRIBEs with its own state
  bench::print_load_average("before");
  std::vector<std::vector<Row>> tables;
  try {
    for (const Method& method : kMethods) {
      std::vector<Row>& rows = tables.emplace_back();
      for (const int rate : options.rates) {
        Row& row = rows.emplace_back();
        row.rate = rate;
        const auto at_rate = [&](Measured& into) {
          return [&](const bench::LoadTarget& target) { into = measure(method, target, rate, options.length); };
        };
        std::fprintf(stderr, "%s %d/s: floor, stack, libosip2 floor, baresip\n", method.name, rate);
        row.bare = measure_floor(bench::FloorKind::bare, method, options.cores, rate, options.length);
        bench::measure_on_stack(method.stack_answer, {}, options.cores, at_rate(row.stack));
        row.parsed = measure_floor(bench::FloorKind::libosip2, method, options.cores, rate, options.length);
        bench::measure_on_baresip(baresip_options, options.cores, at_rate(row.baresip));
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench failed: %s\n", error.what());
    return 1;
  }
  bench::print_load_average("after");
  for (size_t index = 0; index < tables.size(); ++index) print_table(kMethods[index], tables[index], options.length);
  return 0;
}
