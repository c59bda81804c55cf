// Placing calls: the phone core dialling with DialAtLine (as the main window's call button does) beside baresip
// dialling by command, each calling a SIPp callee that answers, waits 1 s and sends BYE, one call after another.
// For each side it prints the calls connected and ended, the time from the dial to the connected call (median and
// 90th percentile), the CPU time per call of the dialling process, and the ratios of the two.
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_cli.h"
#include "engine/calls/calls.h"
#include "peers/baresip.h"
#include "peers/free_port.h"
#include "peers/process.h"
#include "peers/temp_dir.h"
#include "phone/line_keys.h"
#include "phone_under_bench.h"
#include "process_usage.h"
#include "sipp_step.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Calls each side places unless the command line gives another number.
constexpr int kDefaultCalls = 20;
constexpr int kAnsweredForMs = 1000;
// Bounds each wait on its own, first for the connection and then for the end of the call, so one
// call may take up to twice this before its side gives up.
constexpr auto kCallBound = 10s;

// Results of one side. The run stops at the first call that fails, so `ended` is either equal to
// `connected` or one less.
struct Measured {
  // Stays false when the side could not start; a side that started but connected nothing still has
  // it true and is printed with zeros.
  bool ran = false;
  int connected = 0;
  int ended = 0;
  // One entry per connected call, including a last call that connected but was not seen to end.
  std::vector<double> setup_ms;
  double cpu_ms_per_call = 0;
};

// A SIPp callee taking `calls` calls on its own port, one at a time.
class SippCallee {
 public:
  // SIPp starts with the object and stops taking calls after `calls` of them. Its own time limit
  // grows with the run: 20 calls give 200 s.
  explicit SippCallee(int calls)
      : port_(peers::free_udp_port()),
        sipp_({"sipp", "-sf", TVX_CALL_UAS_SCENARIO, "-i", "127.0.0.1", "-p", std::to_string(port_), "-mp",
               std::to_string(peers::free_udp_port()), "-m", std::to_string(calls), "-d",
               std::to_string(kAnsweredForMs), "-nostdin", "-timeout", std::to_string(calls * 10) + "s"},
              dir_.path() / "sipp.log") {}
  uint16_t port() const { return port_; }

 private:
  // Declared before `sipp_` because the process's arguments use the port and its log lies in this
  // directory; destruction runs the other way, so the process object goes before its directory.
  peers::TempDir dir_{"tvx-dial-bench-"};
  uint16_t port_;
  peers::Process sipp_;
};

// Keeps the phone's loop turning while it waits; false means the bound passed first.
bool run_main_until(const std::function<bool()>& done) { return bench::PhoneUnderBench::run_until(done, kCallBound); }

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Measured measure_phone(int calls) {
  Measured measured;
  bench::PhoneUnderBench phone;
  SippCallee callee(calls);
  // Gives SIPp time to open its port, so that the first INVITE is not lost and its setup time
  // inflated.
  std::this_thread::sleep_for(300ms);
  // The account's server address is the callee's own port on loopback, so no registrar or proxy
  // stands between the two.
  const phone::ServerPtr account = phone::NServer::ServerWithObject(
      {{"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(callee.port())}, {"codec", 1}});
  phone::NLine& line = *phone.lines().line(1);
  // Read after the phone and SIPp have started, so start-up is not charged to the calls.
  const bench::Usage before = bench::process_usage(getpid());
  for (int call = 0; call < calls; ++call) {
    // The previous call left the line off, so each round brings it back through ready to dialing
    // and enters the number again.
    phone.lines().SetState(phone::LnStateReady, account, line);
    phone.lines().SetState(phone::LnStateDialing, account, line);
    line.setValue(QStringLiteral("bench"), phone::line_key::kDial);
    // The clock starts once the line is prepared: only the dialling and what follows it count as
    // setup.
    const auto dialled = Clock::now();
    phone.actions().DialAtLine(line);
    if (!run_main_until([&] { return line.State() == phone::LnStateConnected; })) break;
    measured.setup_ms.push_back(ms_since(dialled));
    ++measured.connected;
    // Waits for the engine to drop the call as well as for the line to go off, so that two calls
    // never overlap.
    if (!run_main_until([&] { return line.State() == phone::LnStateOff && engine::count_calls() == 0; })) break;
    ++measured.ended;
  }
  // Covers the whole loop, the answered second of each call included. With 20 calls ended, 0.5 s
  // of CPU gives 25 ms per call.
  measured.cpu_ms_per_call =
      measured.ended > 0 ? (bench::process_usage(getpid()).cpu_seconds - before.cpu_seconds) * 1000 / measured.ended
                         : 0;
  measured.ran = true;
  return measured;
}

Measured measure_baresip(int calls) {
  Measured measured;
  auto baresip = peers::Baresip::start();
  if (baresip == nullptr) return measured;
  SippCallee callee(calls);
  std::this_thread::sleep_for(300ms);
  const std::string target = "sip:bench@127.0.0.1:" + std::to_string(callee.port());
  const bench::Usage before = bench::process_usage(baresip->process_group());
  for (int call = 0; call < calls; ++call) {
    // Started before the command is sent, so the time includes the command's way to baresip and
    // the event's way back.
    const auto dialled = Clock::now();
    if (!baresip->dial(target) || !baresip->wait_for_event("CALL_ESTABLISHED", kCallBound)) break;
    measured.setup_ms.push_back(ms_since(dialled));
    ++measured.connected;
    if (!baresip->wait_for_event("CALL_CLOSED", kCallBound)) break;
    ++measured.ended;
  }
  measured.cpu_ms_per_call =
      measured.ended > 0
          ? (bench::process_usage(baresip->process_group()).cpu_seconds - before.cpu_seconds) * 1000 / measured.ended
          : 0;
  measured.ran = true;
  return measured;
}

// One table row, 36 characters wide while the values fit their fields, so it stays inside the
// 40-character column that main prints.
std::string side(const Measured& measured, int calls) {
  if (!measured.ran) return "did not run";
  char text[96];
  std::snprintf(text, sizeof text, "%3d/%-3d %3d %7.1f %7.1f %8.3f", measured.connected, calls, measured.ended,
                bench::percentile(measured.setup_ms, 0.5), bench::percentile(measured.setup_ms, 0.9),
                measured.cpu_ms_per_call);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const auto run = bench::measure_side_by_side<Measured>(argc, argv, kDefaultCalls, measure_phone, measure_baresip);
  if (!run) return 2;
  const auto& [calls, ours, theirs] = *run;
  std::printf(
      "%d calls, one at a time, to a SIPp callee (200, ACK, %d ms, its BYE): connected/dialled, ended, dial to "
      "connected median and p90 (ms), CPU per call of the dialling process (ms)\n",
      calls, kAnsweredForMs);
  std::printf("%-12s %-40s\n%-12s %-40s\n%-12s %-40s\n", "", "conn/dial end   p50     p90   cpu/call", "phone",
              side(ours, calls).c_str(), "baresip", side(theirs, calls).c_str());
  std::printf("ratios phone/baresip: setup p50 %s, setup p90 %s, cpu per call %s\n",
              bench::ratio(bench::percentile(ours.setup_ms, 0.5), bench::percentile(theirs.setup_ms, 0.5)).c_str(),
              bench::ratio(bench::percentile(ours.setup_ms, 0.9), bench::percentile(theirs.setup_ms, 0.9)).c_str(),
              bench::ratio(ours.cpu_ms_per_call, theirs.cpu_ms_per_call).c_str());
  // Success needs every call ended on both sides; a partial run is still printed but returns 1.
  return ours.ended == calls && theirs.ended == calls ? 0 : 1;
}
