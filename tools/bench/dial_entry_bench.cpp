// From another program's request to the INVITE at the callee behind kamailio: an AddressBookEvent over D-Bus to the
// running program, and a second start of the program with a sip: URL followed by a click on the call button (a URL
// only fills the dial line), beside `twinkle --call <uri> --immediate` handing the address to a running twinkle
// (Debian's twinkle). The callee is a UDP socket registered at kamailio as "tester" that answers every INVITE with
// 486, so each caller's line comes free again; its arrival times are the kernel's. Prints the medians in ms and the
// ratios ours/twinkle, and how long the second start took to end.
//
// usage: dial_entry_bench PROGRAM [RUNS]   (PROGRAM: the application folder's tavrinolex; 20 runs by default)
// Runs under a display and a session bus of its own: run_dial_entry_bench.sh starts it in xvfb-run and
// dbus-run-session. Needs kamailio, twinkle, gdbus and xdotool.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "busy_callee.h"
#include "peers/free_port.h"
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

// Each caller's failed call is shown a while; the next request waits that out.
constexpr auto kSettle = 3s;

class Bench {
 public:
  explicit Bench(std::string program) : program_(std::move(program)) {
    kamailio_ = peers::Kamailio::start();
    if (kamailio_ == nullptr) throw std::runtime_error("kamailio did not start");
    callee_ = std::make_unique<Callee>(kamailio_->port());
    uri_ = "sip:tester@127.0.0.1:" + std::to_string(kamailio_->port());
    start_ours();
    start_twinkle();
  }
  ~Bench() {
    if (ours_ != nullptr) ours_->stop();
    if (twinkle_ != nullptr) twinkle_->stop();
  }

  // Request to INVITE in ms; 0 when no INVITE came.
  double address_book_event() {
    return timed([&] {
      peers::run_program(our_command({"gdbus", "call", "--session", "--dest", "com.qelm.Tavrinolex", "--object-path",
                                      "/com/qelm/Tavrinolex", "--method", "com.qelm.Tavrinolex.AddressBookEvent",
                                      "@ay [116, 101, 115, 116, 101, 114]"}));
    });
  }
  double second_start(std::vector<double>& ended_ms) {
    return timed([&] {
      const auto start = Clock::now();
      peers::run_program(our_command({program_, uri_}));
      ended_ms.push_back(ms_between(start, Clock::now()));
      peers::run_program({"xdotool", "mousemove", "--window", window_, "68", "344", "click", "1"});
    });
  }
  double twinkle_call() {
    return timed([&] {
      peers::run_program(in_home(twinkle_home_.path(), {"twinkle", "--call", uri_, "--immediate"}));
    });
  }

 private:
  double timed(const std::function<void()>& request) {
    callee_->drain();
    const auto start = Clock::now();
    request();
    const std::optional<Clock::time_point> invite = callee_->next_invite();
    std::this_thread::sleep_for(kSettle);
    return invite ? ms_between(start, *invite) : 0;
  }

  // `argv` in the environment of a program whose home is `home`.
  static std::vector<std::string> in_home(const std::filesystem::path& home, const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"env",
                                        "HOME=" + home.string(),
                                        "XDG_CONFIG_HOME=" + (home / "config").string(),
                                        "XDG_CACHE_HOME=" + (home / "cache").string(),
                                        "XDG_DATA_HOME=" + (home / "data").string(),
                                        "QT_QPA_PLATFORM=xcb",
                                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
                                        "PULSE_SERVER=unix:/nonexistent/pulse"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }
  std::vector<std::string> our_command(const std::vector<std::string>& argv) const {
    return in_home(our_home_.path(), argv);
  }

  bool registered(const std::string& user) const {
    return held_within(30s, [&] { return kamailio_->rpc("ul.dump").find(user) != std::string::npos; });
  }

  void start_ours() {
    write_in_new_folder(our_home_.path() / "config/com.qelm.Tavrinolex/com.qelm.Tavrinolex.json",
                        "{\"askQuit\": false, \"sipArray\": [{\"user\": \"alice\", \"address\": \"127.0.0.1:" +
                            std::to_string(kamailio_->port()) + "\", \"active\": true}]}");
    ours_ = std::make_unique<peers::Process>(our_command({program_}), our_home_.path() / "program.log");
    held_within(30s, [&] {
      window_ = peers::run_program({"xdotool", "search", "--onlyvisible", "--name", "^Tavrinolex$"}).output;
      return !window_.empty();
    });
    window_ = window_.substr(0, window_.find('\n'));
    if (window_.empty() || !registered("alice")) throw std::runtime_error("the program did not log in");
  }

  void start_twinkle() {
    // Without a sound card twinkle would wait at a warning before it registers.
    write_in_new_folder(twinkle_home_.path() / ".twinkle" / "twinkle.sys", "validate_audio_dev=no\n");
    write_in_new_folder(twinkle_home_.path() / ".twinkle" / "bench.cfg",
                        "user_name=bob\nuser_domain=127.0.0.1\nauth_name=bob\nregistrar=127.0.0.1:" +
                            std::to_string(kamailio_->port()) + "\nregister_at_startup=yes\nregistration_time=3600\n");
    twinkle_ = std::make_unique<peers::Process>(
        in_home(twinkle_home_.path(),
                {"twinkle", "-f", "bench", "--force", "--sip-port", std::to_string(peers::free_udp_tcp_port()),
                 "--rtp-port", std::to_string(peers::free_udp_port() & ~1)}),
        twinkle_home_.path() / "twinkle.log");
    if (!registered("bob")) throw std::runtime_error("twinkle did not register");
  }

  std::string program_;
  peers::TempDir our_home_{"tvx-dial-bench-"};
  peers::TempDir twinkle_home_{"tvx-dial-bench-twinkle-"};
  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<Callee> callee_;
  std::string uri_;
  std::unique_ptr<peers::Process> ours_;
  std::unique_ptr<peers::Process> twinkle_;
  std::string window_;
};

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& twinkle) {
  const double a = median(ours), b = median(twinkle);
  std::printf("%-48s tavrinolex %8.1f ms  twinkle %8.1f ms  ratio %.2f\n", what, a, b, b > 0 ? a / b : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dial_entry_bench PROGRAM [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::stoi(argv[2]) : 20;
  try {
    Bench bench(argv[1]);
    std::vector<double> event, second, ended, twinkle;
    for (int round = 0; round < runs; ++round) {
      event.push_back(bench.address_book_event());
      second.push_back(bench.second_start(ended));
      twinkle.push_back(bench.twinkle_call());
      std::printf("run %d: AddressBookEvent %.1f ms, second start %.1f ms (ended after %.1f ms), twinkle %.1f ms\n",
                  round + 1, event.back(), second.back(), ended.back(), twinkle.back());
      std::fflush(stdout);
    }
    report("AddressBookEvent to INVITE", event, twinkle);
    report("second start with a URL + call click to INVITE", second, twinkle);
    std::printf("second start with a URL to its exit: median %.1f ms\n", median(ended));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dial_entry_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
