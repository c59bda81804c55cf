// Registration of 5 accounts with a real kamailio: the SIP manager in this process beside baresip registering the same
// 5 accounts. For each side it prints the wall and CPU time from the start until all 5 are registered, and the resident
// memory after a stretch of refreshes; then the cost of one trace line written into the trace ring file.
//
// kamailio keeps bindings for 45 s, so both sides refresh every 15 to 25 s: the default 90 s of refreshes hold more
// refreshes than an hour with the program's usual 1200 s period. With --rest the bindings last an hour and the
// stretch is one at rest. Over the stretch it prints each side's CPU and wake-ups per thread. Prints figures; nothing
// is compared with a limit.
//   register_bench [--rest] [seconds]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bench_cli.h"
#include "engine/calls/main_looper.h"
#include "engine/media/settings/setting_keys.h"
#include "peers/baresip_config.h"
#include "peers/free_port.h"
#include "peers/kamailio.h"
#include "peers/process.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/ntrace.h"
#include "platform/app_help.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"
#include "process_usage.h"

namespace {

using namespace std::chrono_literals;

constexpr int kAccounts = 5;
constexpr int kBindingSeconds = 45;
constexpr int kRestBindingSeconds = 3600;
constexpr auto kDefaultRefreshTime = 90s;
constexpr auto kRegisterLimit = 60s;
constexpr auto kPoll = 10ms;
constexpr int kTraceLines = 20000;

// Wake-ups per second of each thread over a stretch, by thread name (threads of one name summed).
using ThreadWakeups = std::map<std::string, double>;

struct Side {
  bool registered = false;
  double wall_seconds = 0;
  double cpu_seconds = 0;
  long resident_kb_registered = 0;
  long resident_kb_refreshed = 0;
  double stretch_cpu_percent = 0;  // of one core, over the stretch after registering
  ThreadWakeups stretch_wakeups;
};

// What a process's threads did over the stretch from `before` on: their CPU share and wake-ups per thread name.
class Stretch {
 public:
  explicit Stretch(pid_t pid)
      : pid_(pid), cpu_before_(bench::process_usage(pid).cpu_seconds), before_(bench::thread_switches(pid)) {}

  void end(Side& side, std::chrono::seconds length) const {
    const double seconds = static_cast<double>(length.count());
    side.stretch_cpu_percent = 100 * (bench::process_usage(pid_).cpu_seconds - cpu_before_) / seconds;
    for (const auto& [tid, thread] : bench::thread_switches(pid_)) {
      const auto earlier = before_.find(tid);
      const long long before = earlier != before_.end() ? earlier->second.switches : 0;
      side.stretch_wakeups[thread.name] += static_cast<double>(thread.switches - before) / seconds;
    }
  }

 private:
  pid_t pid_;
  double cpu_before_;
  std::map<int, bench::ThreadSwitches> before_;
};

std::string user(int index) { return "bench" + std::to_string(index); }

double cpu_seconds_of_this_process() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every account has a binding in kamailio.
bool all_bound(const peers::Kamailio& kamailio) {
  const std::string bindings = kamailio.rpc("ul.dump");
  for (int i = 0; i < kAccounts; ++i) {
    if (bindings.find("AoR: " + user(i)) == std::string::npos) return false;
  }
  return true;
}

// Runs the event loop, asleep between events, until `done` holds or `time` is up: the CPU figure is then the manager's,
// not a poll's.
void run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds time) {
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer end;  // wakes the loop at the bound when nothing else does
  end.setSingleShot(true);
  end.start(time);
  while (!done() && elapsed.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void run_loop_for(std::chrono::milliseconds time) {
  run_loop_until([] { return false; }, time);
}

// The manager over a fresh settings file with the accounts, from the making of the settings store on.
Side measure_manager(const peers::Kamailio& kamailio, std::chrono::seconds refresh_time) {
  QTemporaryDir folder;
  platform::QtMainThread main_thread;
  const double cpu_before = cpu_seconds_of_this_process();
  const auto start = std::chrono::steady_clock::now();
  platform::UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
  QVariantList accounts;
  for (int i = 0; i < kAccounts; ++i) {
    accounts.append(QVariantMap{{"user", QString::fromStdString(user(i))},
                                {"address", QStringLiteral("127.0.0.1:%1").arg(kamailio.port())},
                                {"active", true}});
  }
  defaults.set(setting::kSipArray, accounts);
  phone::NPreferences store(defaults, nullptr, main_thread, folder.path());
  store.initialize();
  phone::NTraceLog trace;
  platform::NAppHelp app_help(QStringLiteral("/nonexistent"));
  const engine::PhoneServices services{main_thread, store, trace, app_help};
  auto manager = std::make_unique<phone::NSIP>(store, defaults, main_thread, services, phone::NSIP::Seams{});
  manager->Start();
  Side side;
  // The accounts count as logged in on the main thread, from an event the loop wakes for.
  run_loop_until([] { return phone::NSIP::LoggedServers().size() >= kAccounts; }, kRegisterLimit);
  side.registered = phone::NSIP::LoggedServers().size() == kAccounts && all_bound(kamailio);
  side.wall_seconds = seconds_since(start);
  side.cpu_seconds = cpu_seconds_of_this_process() - cpu_before;
  side.resident_kb_registered = bench::process_usage(getpid()).resident_kb;
  const Stretch stretch(getpid());
  run_loop_for(refresh_time);
  stretch.end(side, refresh_time);
  side.resident_kb_refreshed = bench::process_usage(getpid()).resident_kb;
  manager->Stop();
  run_loop_for(2s);
  main_thread.begin_quit();
  manager.reset();
  return side;
}

// baresip with the 5 accounts, from its start on.
Side measure_baresip(const peers::Kamailio& kamailio, std::chrono::seconds refresh_time) {
  peers::TempDir dir("tvx-bench-baresip-");
  std::string accounts;
  for (int i = 0; i < kAccounts; ++i)
    accounts += "<sip:" + user(i) + "@127.0.0.1:" + std::to_string(kamailio.port()) + ">;regint=1200\n";
  peers::write_text_file(dir.path() / "accounts", accounts);
  peers::write_text_file(dir.path() / "contacts", "");
  peers::write_text_file(dir.path() / "config",
                         peers::baresip_config(peers::free_udp_tcp_port(), peers::free_tcp_port()));
  const auto start = std::chrono::steady_clock::now();
  peers::Process baresip({"baresip", "-f", dir.path().string()}, dir.path() / "baresip.log");
  Side side;
  while (!(side.registered = all_bound(kamailio)) && seconds_since(start) < kRegisterLimit / 1s)
    std::this_thread::sleep_for(kPoll);
  side.wall_seconds = seconds_since(start);
  const bench::Usage registered = bench::process_usage(baresip.pid());
  side.cpu_seconds = registered.cpu_seconds;
  side.resident_kb_registered = registered.resident_kb;
  const Stretch stretch(baresip.pid());
  std::this_thread::sleep_for(refresh_time);
  stretch.end(side, refresh_time);
  side.resident_kb_refreshed = bench::process_usage(baresip.pid()).resident_kb;
  baresip.stop();
  return side;
}

// A REGISTER as the trace holds it, about 600 bytes.
std::string trace_line() {
  std::string line = "SEND [127.0.0.1:5060] REGISTER sip:127.0.0.1:5060 SIP/2.0\r\n";
  while (line.size() < 600) line += "Via: SIP/2.0/UDP 127.0.0.1:5060;rport;branch=z9hG4bK1234567890\r\n";
  return line;
}

// Microseconds for one line through the trace sink into the ring file.
double trace_line_microseconds() {
  QTemporaryDir folder;
  qputenv("XDG_CACHE_HOME", folder.path().toUtf8());
  if (!phone::NTrace::OpenTraceFile(true, 0)) return -1;
  phone::NTraceLog trace;
  const std::string line = trace_line();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTraceLines; ++i) trace.AddString(line);
  const double seconds = seconds_since(start);
  phone::NTrace::CloseTraceFile();
  return seconds * 1e6 / kTraceLines;
}

void print_stretch(const char* name, const Side& side) {
  double all = 0;
  for (const auto& [thread, wakeups] : side.stretch_wakeups) all += wakeups;
  std::printf("%-8s  CPU %.3f %% of a core, %.2f wake-ups/s in all (context switches); by thread:", name,
              side.stretch_cpu_percent, all);
  for (const auto& [thread, wakeups] : side.stretch_wakeups) std::printf(" %s %.2f", thread.c_str(), wakeups);
  std::printf("\n");
}

void print_side(const char* name, const Side& side) {
  if (!side.registered) {
    std::printf("%-8s  did not register all %d accounts\n", name, kAccounts);
    return;
  }
  std::printf("%-8s  %8.3f  %8.3f  %10.1f  %10.1f\n", name, side.wall_seconds, side.cpu_seconds,
              static_cast<double>(side.resident_kb_registered) / 1024.0,
              static_cast<double>(side.resident_kb_refreshed) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // "--rest": bindings and subscriptions of an hour, so that the stretch after registering holds no refresh: both
  // sides at rest.
  const bool at_rest = argc > 1 && std::string(argv[1]) == "--rest";
  if (at_rest) {
    --argc;
    ++argv;
  }
  const std::chrono::seconds refresh_time = argc > 1 ? std::chrono::seconds(std::atoi(argv[1])) : kDefaultRefreshTime;
  const int binding_seconds = at_rest ? kRestBindingSeconds : kBindingSeconds;
  // No sound server: the phone goes on without sound rather than spawn one.
  qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
  engine::set_listen_address("127.0.0.1");
  peers::KamailioOptions options;
  options.max_expires = binding_seconds;
  // At rest the presence server answers the accounts' own subscriptions, for an hour: unanswered, they would be
  // resent all through the stretch.
  options.presence = at_rest;
  options.presence_max_expires = kRestBindingSeconds;
  std::fprintf(stderr, "manager\n");
  auto kamailio = peers::Kamailio::start(options);
  if (kamailio == nullptr) return 2;
  const Side manager = measure_manager(*kamailio, refresh_time);
  kamailio = peers::Kamailio::start(options);
  if (kamailio == nullptr) return 2;
  std::fprintf(stderr, "baresip\n");
  const Side baresip = measure_baresip(*kamailio, refresh_time);

  std::printf("%d accounts registered with kamailio (%d s bindings), then %lld s %s\n", kAccounts, binding_seconds,
              static_cast<long long>(refresh_time.count()), at_rest ? "at rest" : "of refreshes");
  std::printf("%-8s  %8s  %8s  %10s  %10s\n", "side", "wall (s)", "CPU (s)", "RSS reg MB", "RSS ref MB");
  print_side("manager", manager);
  print_side("baresip", baresip);
  std::printf("ratios manager/baresip: wall %s, CPU %s, RSS after refreshes %s\n",
              bench::ratio(manager.wall_seconds, baresip.wall_seconds).c_str(),
              bench::ratio(manager.cpu_seconds, baresip.cpu_seconds).c_str(),
              bench::ratio(static_cast<double>(manager.resident_kb_refreshed),
                           static_cast<double>(baresip.resident_kb_refreshed))
                  .c_str());
  std::printf(
      "the stretch after registering (wake-ups are context switches per second; the manager's figures are\n"
      "this whole process, its Qt main loop included):\n");
  print_stretch("manager", manager);
  print_stretch("baresip", baresip);
  std::printf("trace: %.2f us per line of %zu bytes (%d lines into the ring file)\n", trace_line_microseconds(),
              trace_line().size(), kTraceLines);
  return manager.registered && baresip.registered ? 0 : 1;
}
