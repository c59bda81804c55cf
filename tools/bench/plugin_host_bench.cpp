// From the address-book plug-in's item to the INVITE at the callee behind kamailio. With the program running:
// `tvx-addressbook-host --batch --perform` beside `gdbus call` of the AddressBookEvent the plug-in sends (the host's
// own start and the plug-in's look-up are the difference), as medians and their ratio; the target is 100 ms. With the
// program stopped: the plug-in starts it from LastStartPath, so the time holds its start and login; the target is
// startup_bench's exec-to-REGISTER figure + 200 ms. Then the resident memory of tvx-addressbook-host showing its
// window with both plug-ins loaded, beside none; the target is 2 MiB above none.
//
// usage: plugin_host_bench APPLICATION_FOLDER [RUNS]   (the folder of tavrinolex and the hosts; 20 runs by default)
// Runs under a display and a session bus of its own: run_plugin_host_bench.sh starts it in xvfb-run and
// dbus-run-session. Needs kamailio, gdbus and xdotool.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "busy_callee.h"
#include "peers/kamailio.h"
#include "peers/process.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using bench::Callee;
using bench::Clock;
using bench::held_within;
using bench::median;
using bench::ms_between;
using bench::write_in_new_folder;

// Each failed call is shown a while; the next request waits that out.
constexpr auto kSettle = 3s;

class Bench {
 public:
  explicit Bench(std::filesystem::path folder) : folder_(std::move(folder)) {
    // The programs the plug-in starts leave their session; this process reaps them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    kamailio_ = peers::Kamailio::start();
    if (kamailio_ == nullptr) throw std::runtime_error("kamailio did not start");
    callee_ = std::make_unique<Callee>(kamailio_->port());
    write_in_new_folder(home_.path() / "config/com.qelm.Tavrinolex/com.qelm.Tavrinolex.json",
                        "{\"askQuit\": false, \"LastStartPath\": \"" + folder_.string() +
                            "\", \"sipArray\": [{\"user\": \"alice\", \"address\": \"127.0.0.1:" +
                            std::to_string(kamailio_->port()) + "\", \"active\": true}]}");
    write_in_new_folder(vcard(), "BEGIN:VCARD\nVERSION:3.0\nUID:tester-uid\nFN:Tess Tester\nX-SIP:tester\nEND:VCARD\n");
    std::filesystem::create_directories(plugins());
    for (const char* bundle : {"TvxPlugin.bundle", "TvxDL4Plugin.bundle"}) {
      std::filesystem::copy(folder_ / "Contents" / "Frameworks" / bundle, plugins() / bundle,
                            std::filesystem::copy_options::recursive);
    }
  }
  ~Bench() { stop_program(); }

  double perform() {
    return timed([&] {
      peers::run_program(command({"tvx-addressbook-host", "--batch", "--perform", "tester-uid:0", vcard().string()}));
    });
  }
  double address_book_event() {
    return timed([&] {
      peers::run_program(command({"gdbus", "call", "--session", "--dest", "com.qelm.Tavrinolex", "--object-path",
                                  "/com/qelm/Tavrinolex", "--method", "com.qelm.Tavrinolex.AddressBookEvent",
                                  "@ay [116, 101, 115, 116, 101, 114, 0]"}));
    });
  }

  // The program as the bench starts it, logged in.
  void start_program() {
    program_ = std::make_unique<peers::Process>(command({"tavrinolex"}), home_.path() / "program.log");
    if (!held_within(30s, [&] { return owner_pid() > 0; }) ||
        !held_within(30s, [&] { return kamailio_->rpc("ul.dump").find("alice") != std::string::npos; }))
      throw std::runtime_error("the program did not log in");
    std::this_thread::sleep_for(kSettle);
  }
  // Ends the program, whoever started it, and waits until its bus name is free.
  void stop_program() {
    if (program_ != nullptr) program_->stop(10s);
    program_.reset();
    const pid_t started = owner_pid();
    if (started <= 0) return;
    ::kill(started, SIGTERM);
    if (!held_within(15s, [&] { return ::waitpid(started, nullptr, WNOHANG) == started; })) ::kill(started, SIGKILL);
    held_within(15s, [&] { return owner_pid() == 0; });
  }

  // Resident memory in KiB of the host's window with the bundles of `plugin_folder`.
  long host_rss_kib(const std::filesystem::path& plugin_folder) {
    peers::Process host(command({"tvx-addressbook-host", "--plugins", plugin_folder.string(), vcard().string()}),
                        home_.path() / "host.log");
    held_within(20s, [] {
      return !peers::run_program({"xdotool", "search", "--onlyvisible", "--name", "^Address Book$"}).output.empty();
    });
    std::ifstream status("/proc/" + std::to_string(host.pid()) + "/status");
    long kib = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) kib = std::stol(line.substr(6));
    host.stop();
    return kib;
  }

  std::filesystem::path plugins() const { return home_.path() / "data/com.qelm.Tavrinolex/Address Book Plug-Ins"; }
  std::filesystem::path empty_folder() const { return home_.path() / "no-plugins"; }

 private:
  std::filesystem::path vcard() const { return home_.path() / "tester.vcf"; }

  double timed(const std::function<void()>& request) {
    callee_->drain();
    const auto start = Clock::now();
    request();
    const std::optional<Clock::time_point> invite = callee_->next_invite();
    std::this_thread::sleep_for(kSettle);
    return invite ? ms_between(start, *invite) : 0;
  }

  // `argv` in the program's environment; a program of the application folder by its name.
  std::vector<std::string> command(const std::vector<std::string>& argv) const {
    std::vector<std::string> full = {"env",
                                     "HOME=" + home_.path().string(),
                                     "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
                                     "XDG_CACHE_HOME=" + (home_.path() / "cache").string(),
                                     "XDG_DATA_HOME=" + (home_.path() / "data").string(),
                                     "QT_QPA_PLATFORM=xcb",
                                     "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
                                     "PULSE_SERVER=unix:/nonexistent/pulse"};
    const bool ours = argv.front().rfind("tvx", 0) == 0 || argv.front() == "tavrinolex";
    full.push_back(ours ? (folder_ / argv.front()).string() : argv.front());
    full.insert(full.end(), argv.begin() + 1, argv.end());
    return full;
  }

  pid_t owner_pid() const {
    const std::string answer =
        peers::run_program(command({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                    "/org/freedesktop/DBus", "--method",
                                    "org.freedesktop.DBus.GetConnectionUnixProcessID", "com.qelm.Tavrinolex"}))
            .output;
    const size_t number = answer.find("uint32 ");
    return number == std::string::npos ? 0 : std::stoi(answer.substr(number + 7));
  }

  std::filesystem::path folder_;
  peers::TempDir home_{"tvx-plugin-bench-"};
  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<Callee> callee_;
  std::unique_ptr<peers::Process> program_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plugin_host_bench APPLICATION_FOLDER [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::stoi(argv[2]) : 20;
  try {
    Bench bench(argv[1]);
    bench.start_program();
    std::vector<double> performed, event;
    for (int round = 0; round < runs; ++round) {
      performed.push_back(bench.perform());
      event.push_back(bench.address_book_event());
      std::printf("run %d: --perform %.1f ms, gdbus AddressBookEvent %.1f ms\n", round + 1, performed.back(),
                  event.back());
      std::fflush(stdout);
    }
    const double ours = median(performed), theirs = median(event);
    std::printf("running: --perform to INVITE %8.1f ms  gdbus AddressBookEvent %8.1f ms  ratio %.2f  (target 100 ms)\n",
                ours, theirs, theirs > 0 ? ours / theirs : 0);
    bench.stop_program();
    std::vector<double> stopped;
    for (int round = 0; round < std::max(1, runs / 4); ++round) {
      stopped.push_back(bench.perform());
      bench.stop_program();
      std::printf("stopped run %d: --perform %.1f ms\n", round + 1, stopped.back());
      std::fflush(stdout);
    }
    std::printf("stopped: --perform to INVITE %8.1f ms  (target: startup_bench's exec to REGISTER + 200 ms)\n",
                median(stopped));
    std::filesystem::create_directories(bench.empty_folder());
    const long none = bench.host_rss_kib(bench.empty_folder());
    const long both = bench.host_rss_kib(bench.plugins());
    std::printf("host RSS: no plug-ins %ld KiB, both %ld KiB, %+ld KiB  (target at most +2048 KiB)\n", none, both,
                both - none);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "plugin_host_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
