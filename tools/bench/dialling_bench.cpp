// The main window's dialling beside twinkle's (Debian's twinkle, Qt 5), both under one private Xvfb, private session
// and system buses (python3-dbusmock's logind), a private PulseAudio with a null sink, and one kamailio where baresip
// is registered as "tester" and answers at once. For each program: CPU time and resident memory of the whole process
// over an idle span with the window shown, the time from the user's call action to the INVITE reaching baresip
// through kamailio (ours: a click on the call button after typing the number; twinkle: its own `--call`), and CPU
// time and resident memory over a call of the same span. Prints both and the ratios ours/twinkle.
//
// usage: dialling_bench PROGRAM [--seconds N] [--clicks N]   (defaults: 60 s, 3 clicks; PROGRAM: our tavrinolex)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_cli.h"
#include "peers/baresip.h"
#include "peers/free_port.h"
#include "peers/kamailio.h"
#include "peers/process.h"
#include "peers/pulse_server.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"
#include "process_usage.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string program;
  std::chrono::seconds span{60};
  int clicks = 3;
};

// Where the call button of the phone tab stands in our window.
constexpr int kCallButtonX = 68;
constexpr int kCallButtonY = 344;

bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step = 20ms) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A server that prints where it is reached (Xvfb's display number, a bus's address) as a line of its log, among
// its warnings: the first line that `fits`.
struct Announcing {
  std::unique_ptr<peers::Process> process;
  std::string line;

  Announcing(const std::vector<std::string>& argv, const std::filesystem::path& log,
             const std::function<bool(const std::string&)>& fits) {
    process = std::make_unique<peers::Process>(argv, log);
    const auto announced = [&] {
      std::vector<std::string> lines;
      std::istringstream text(text_of(log));
      for (std::string each; std::getline(text, each);) lines.push_back(each);
      const auto found = std::find_if(lines.begin(), lines.end(), fits);
      if (found != lines.end()) line = *found;
      return !line.empty();
    };
    poll(announced, 20s);
    if (line.empty()) throw std::runtime_error("no announcement in " + log.string());
  }
};

struct Figures {
  double idle_cpu_s = 0;
  double idle_resident_mib = 0;
  double call_cpu_s = 0;
  double call_resident_mib = 0;
  double action_to_invite_ms = 0;  // the median
};

// How one program is set up and driven.
struct Program {
  std::string name;
  std::string user;
  // Writes its settings into the home folder; its command line.
  std::function<std::vector<std::string>(const std::filesystem::path& home, uint16_t registrar)> prepare;
  std::string window_pattern;
  // Starts a call to tester from the shown window; the moment the user's action was done.
  std::function<Clock::time_point(const std::string& window)> call;
};

class Bench {
 public:
  explicit Bench(const Options& options) : options_(options) {
    xvfb_ = std::make_unique<Announcing>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        folder_.path() / "xvfb.log", [](const std::string& line) {
          return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
        });
    display_ = ":" + xvfb_->line;
    for (const char* bus : {"session", "system"})
      buses_.push_back(std::make_unique<Announcing>(
          std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
          folder_.path() / (std::string(bus) + "-bus.log"),
          [](const std::string& line) { return line.rfind("unix:", 0) == 0; }));
    logind_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"env", "DBUS_SYSTEM_BUS_ADDRESS=" + buses_[1]->line, "/usr/bin/python3", "-m",
                                 "dbusmock", "--system", "--template", "logind"},
        folder_.path() / "logind.log");
    pulse_ = peers::PulseServer::start({{"speaker", "Speaker"}});
    kamailio_ = peers::Kamailio::start();
    if (pulse_ == nullptr || kamailio_ == nullptr) throw std::runtime_error("PulseAudio or kamailio did not start");
    peers::BaresipOptions tester;
    tester.registrar = registrar();
    tester.auto_answer = true;
    tester.sip_trace = true;
    baresip_ = peers::Baresip::start(tester);
    if (baresip_ == nullptr || !registered("tester")) throw std::runtime_error("baresip did not register");
  }

  std::string registrar() const { return "127.0.0.1:" + std::to_string(kamailio_->port()); }
  std::string xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"env", "DISPLAY=" + display_, "xdotool"});
    return peers::run_program(arguments).output;
  }
  // The environment of the programs, as the leading words of an `env` command.
  std::vector<std::string> environment(const std::filesystem::path& home) const {
    return {"env",
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "DISPLAY=" + display_,
            "QT_QPA_PLATFORM=xcb",
            "DBUS_SESSION_BUS_ADDRESS=" + buses_[0]->line,
            "DBUS_SYSTEM_BUS_ADDRESS=" + buses_[1]->line,
            "PULSE_SERVER=" + pulse_->address()};
  }

  Figures run(const Program& program) {
    peers::TempDir home("tvx-dialling-bench-");
    std::vector<std::string> argv = environment(home.path());
    for (const std::string& part : program.prepare(home.path(), kamailio_->port())) argv.push_back(part);
    peers::Process process(argv, home.path() / "program.log");
    std::string window;
    if (!poll(
            [&] {
              return !(window = xdotool({"search", "--onlyvisible", "--name", program.window_pattern})).empty();
            },
            60s) ||
        !registered(program.user))
      throw std::runtime_error(program.name + " did not show its window or register: " +
                               text_of(home.path() / "program.log").substr(0, 1500));
    window = window.substr(0, window.find('\n'));
    std::this_thread::sleep_for(3s);
    Figures figures;
    const auto idle = measure(process.pid(), [] {});
    figures.idle_cpu_s = idle.cpu_seconds;
    figures.idle_resident_mib = static_cast<double>(idle.resident_kb) / 1024.0;
    std::vector<double> delays;
    for (int click = 0; click < options_.clicks; ++click) {
      const bool last = click + 1 == options_.clicks;
      delays.push_back(call_once(program, window, last ? &figures : nullptr, process.pid()));
    }
    std::sort(delays.begin(), delays.end());
    figures.action_to_invite_ms = delays[delays.size() / 2];
    process.stop();
    return figures;
  }

 private:
  bool registered(const std::string& user) const {
    return poll([&] { return kamailio_->rpc("ul.dump").find(user) != std::string::npos; }, 60s, 100ms);
  }

  // The process's CPU time over the span while `during` runs first, and its resident memory at the end.
  bench::Usage measure(pid_t pid, const std::function<void()>& during) const {
    const bench::Usage before = bench::process_usage(pid);
    during();
    std::this_thread::sleep_for(options_.span);
    const bench::Usage after = bench::process_usage(pid);
    return {after.cpu_seconds - before.cpu_seconds, after.resident_kb};
  }

  // One call to tester: the action-to-INVITE delay in ms; with `figures`, the call is measured over the span first.
  double call_once(const Program& program, const std::string& window, Figures* figures, pid_t pid) {
    const Clock::time_point acted = program.call(window);
    std::optional<std::string> invite;
    poll([&] { return (invite = baresip_->wait_for_request("INVITE", 2ms)).has_value(); }, 20s, 0ms);
    const double delay = std::chrono::duration<double, std::milli>(Clock::now() - acted).count();
    if (!invite.has_value() || !baresip_->wait_for_event("CALL_ESTABLISHED", 20s).has_value())
      throw std::runtime_error(program.name + "'s call was not answered");
    if (figures != nullptr) {
      const auto call = measure(pid, [] {});
      figures->call_cpu_s = call.cpu_seconds;
      figures->call_resident_mib = static_cast<double>(call.resident_kb) / 1024.0;
    }
    baresip_->hangup();
    baresip_->wait_for_event("CALL_CLOSED", 20s);
    std::this_thread::sleep_for(2s);
    return delay;
  }

  Options options_;
  peers::TempDir folder_{"tvx-dialling-bench-"};
  std::unique_ptr<Announcing> xvfb_;
  std::string display_;
  std::vector<std::unique_ptr<Announcing>> buses_;
  std::unique_ptr<peers::Process> logind_;
  std::unique_ptr<peers::PulseServer> pulse_;
  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<peers::Baresip> baresip_;
};

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

Options options_from(int argc, char** argv) {
  Options options;
  options.program = argv[1];
  for (int index = 2; index + 1 < argc; index += 2) {
    if (std::strcmp(argv[index], "--seconds") == 0) options.span = std::chrono::seconds(std::stoi(argv[index + 1]));
    if (std::strcmp(argv[index], "--clicks") == 0) options.clicks = std::max(1, std::stoi(argv[index + 1]));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dialling_bench PROGRAM [--seconds N] [--clicks N]\n");
    return 2;
  }
  const Options options = options_from(argc, argv);
  try {
    Bench bench(options);
    const Program ours{
        "tavrinolex", "alice",
        [&](const std::filesystem::path& home, uint16_t registrar) {
          write_text(home / "config/com.qelm.Tavrinolex/com.qelm.Tavrinolex.json",
                     "{\"askQuit\": false, \"sipArray\": [{\"user\": \"alice\", \"address\": \"127.0.0.1:" +
                         std::to_string(registrar) + "\", \"active\": true}]}");
          return std::vector<std::string>{options.program};
        },
        "^Tavrinolex$",
        [&](const std::string& window) {
          bench.xdotool({"windowfocus", "--sync", window, "type", "--delay", "60", "tester"});
          bench.xdotool({"mousemove", "--window", window, std::to_string(kCallButtonX), std::to_string(kCallButtonY)});
          const Clock::time_point clicked = Clock::now();
          bench.xdotool({"click", "1"});
          return clicked;
        }};
    std::filesystem::path twinkle_home;
    const Program twinkle{
        "twinkle", "bob",
        [&](const std::filesystem::path& home, uint16_t registrar) {
          twinkle_home = home;
          write_text(home / ".twinkle/bench.cfg",
                     "user_name=bob\nuser_domain=127.0.0.1\nauth_name=bob\nregistrar=127.0.0.1:" +
                         std::to_string(registrar) + "\nregister_at_startup=yes\nregistration_time=3600\n");
          // Its ALSA output goes to the private PulseAudio.
          write_text(home / ".asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
          return std::vector<std::string>{"twinkle",    "-f",
                                          "bench",      "--force",
                                          "--sip-port", std::to_string(peers::free_udp_tcp_port()),
                                          "--rtp-port", std::to_string(peers::free_udp_port() & ~1)};
        },
        "[Tt]winkle",
        [&](const std::string&) {
          std::vector<std::string> command = bench.environment(twinkle_home);
          command.insert(command.end(), {"twinkle", "--immediate", "--call", "sip:tester@" + bench.registrar()});
          const Clock::time_point asked = Clock::now();
          peers::run_program(command);
          return asked;
        }};
    bench::print_load_average("before");
    const Figures mine = bench.run(ours);
    const Figures theirs = bench.run(twinkle);
    bench::print_load_average("after");
    std::printf("%-34s %12s %12s %8s\n", "", "tavrinolex", "twinkle", "ratio");
    const auto row = [](const char* what, double a, double b) {
      std::printf("%-34s %12.3f %12.3f %8s\n", what, a, b, bench::ratio(a, b).c_str());
    };
    const std::string span = std::to_string(options.span.count()) + " s";
    row(("CPU idle, " + span + " (s)").c_str(), mine.idle_cpu_s, theirs.idle_cpu_s);
    row("resident idle (MiB)", mine.idle_resident_mib, theirs.idle_resident_mib);
    row(("CPU in a call, " + span + " (s)").c_str(), mine.call_cpu_s, theirs.call_cpu_s);
    row("resident in a call (MiB)", mine.call_resident_mib, theirs.call_resident_mib);
    row("call action to INVITE (ms)", mine.action_to_invite_ms, theirs.action_to_invite_ms);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dialling_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
