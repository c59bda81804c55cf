// The program's start and quit beside twinkle's (Debian's twinkle, Qt 5, started with -f and a profile of the same
// kind of account), both under one private Xvfb and one pair of private session and system buses (python3-dbusmock's
// logind on the system bus), each registering a fresh user with one kamailio. For each run it measures: exec to the
// first mapped window, exec to kamailio's 200 to the REGISTER (the binding appears), resident memory 10 s after that,
// and Ctrl+Q on the main window to the exit. Prints the medians and the ratios ours/twinkle.
//
// usage: startup_bench PROGRAM [RUNS]   (PROGRAM: the application folder's tavrinolex)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peers/free_port.h"
#include "peers/kamailio.h"
#include "peers/process.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, not an error. line_of() relies on this,
// since it may look for a log before the server has written to it.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the missing parent folders first, because an ofstream does not make them and each run
// starts from an empty home.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Tests `done` before looking at the clock, so a condition that already holds succeeds even with a
// zero limit. The 20 ms nap between tests is also the resolution of every time that run() takes
// through this function.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The first line of a server's log that `fits`: the display number Xvfb writes, the address a bus writes.
std::string line_of(const std::filesystem::path& log, peers::Process& server,
                    const std::function<bool(const std::string&)>& fits) {
  // The server writes its log while the bench reads it, so the whole file is read again on each
  // try, for up to 20 s. The inner loop stops at the first line that fits.
  std::string found;
  wait_until(
      [&] {
        std::istringstream text(read_file(log));
        for (std::string line; std::getline(text, line);)
          if (fits(line)) return !(found = line).empty();
        return false;
      },
      20s);
  // A server that wrote its line and then exited counts as failed too, since later steps need it
  // alive.
  if (found.empty() || !server.running())
    throw std::runtime_error("a server of the bench did not start: " + log.string());
  return found;
}

// The empty line is refused explicitly: find_first_not_of finds nothing in it and would otherwise
// pass it as a number.
bool is_number(const std::string& line) {
  return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
}

bool is_address(const std::string& line) { return line.rfind("unix:", 0) == 0; }

// For a line such as "VmRSS:   51200 kB", stol skips the blanks after the label and stops at the
// unit, giving 51200. Without such a line, as when the process has gone, the result is -1.
long resident_kib(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// One run's measurements. A time left at 0 means that its event was not seen within its limit, and
// run() tests registered_s for exactly that.
struct Figures {
  double mapped_s = 0;
  double registered_s = 0;
  double resident_mib = 0;
  double quit_s = 0;
};

// What differs between the two programs under test; Bench::run() treats both alike through these
// fields.
struct Program {
  std::string name;
  // Only the stem of the account name: run() appends the round, so "alice" in round 2 becomes
  // "alice2".
  std::string user;
  // Writes the program's settings for `user` into `home` and gives its command line.
  std::function<std::vector<std::string>(const std::filesystem::path& home, uint16_t registrar)> prepare;
  // Given to xdotool's --name search, which takes it as a regular expression on window names.
  std::string window_pattern;
};

// Owns the servers that all runs share and times one program at a time against them. The
// constructor either brings up the whole environment or throws, so run() can count on the display,
// both bus addresses and kamailio.
class Bench {
 public:
  explicit Bench(std::string our_program) : our_program_(std::move(our_program)) {
    xvfb_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        folder_.path() / "xvfb.log");
    // With -displayfd 1, Xvfb picks a free display itself and writes its number to standard
    // output, which lands in the log. A line "7" becomes the display ":7".
    display_ = ":" + line_of(folder_.path() / "xvfb.log", *xvfb_, is_number);
    session_bus_ = start_bus("session");
    system_bus_ = start_bus("system");
    // Must follow start_bus("system"), which fills in system_address_; the mock logind joins the
    // bus found at that address.
    logind_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"env", "DBUS_SYSTEM_BUS_ADDRESS=" + system_address_, "/usr/bin/python3", "-m",
                                 "dbusmock", "--system", "--template", "logind"},
        folder_.path() / "logind.log");
    kamailio_ = peers::Kamailio::start();
    if (kamailio_ == nullptr) throw std::runtime_error("kamailio did not start");
  }

  // Starts the program in a new home and follows it from exec to exit. A step that runs out of
  // time leaves its figure at 0 and the run goes on, so one missing event does not end the bench.
  Figures run(const Program& program, int round) {
    peers::TempDir home("tvx-startup-bench-");
    // A new name each round keeps a binding left in kamailio by an earlier round from satisfying
    // the wait for registration below.
    const std::string user = program.user + std::to_string(round);
    // The variables are passed through env, which replaces itself with the program by exec, so the
    // process keeps its pid. They point the settings, cache, display and buses at the private
    // ones, and PULSE_SERVER at a socket that does not exist.
    std::vector<std::string> argv{"env",
                                  "HOME=" + home.path().string(),
                                  "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                  "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                                  "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                  "DISPLAY=" + display_,
                                  "QT_QPA_PLATFORM=xcb",
                                  "DBUS_SESSION_BUS_ADDRESS=" + session_address_,
                                  "DBUS_SYSTEM_BUS_ADDRESS=" + system_address_,
                                  "PULSE_SERVER=unix:/nonexistent/pulse"};
    // prepare() gets a single path that carries two facts: its last part is the user, its parent
    // the run's home. It is called before the clock starts, so writing the settings is not
    // measured.
    for (const std::string& part : program.prepare(home.path() / user, kamailio_->port())) argv.push_back(part);
    Figures figures;
    const auto start = Clock::now();
    peers::Process process(argv, home.path() / "program.log");
    const auto seconds_since = [](Clock::time_point from) {
      return std::chrono::duration<double>(Clock::now() - from).count();
    };
    std::string window;
    // xdotool prints nothing until a visible window matches, so the first non-empty output marks
    // the window as mapped.
    if (wait_until(
            [&] {
              window = xdotool({"search", "--onlyvisible", "--name", program.window_pattern});
              return !window.empty();
            },
            60s))
      figures.mapped_s = seconds_since(start);
    // xdotool prints one window id per line; the first match is the one that gets Ctrl+Q.
    window = window.substr(0, window.find('\n'));
    // Asks kamailio for its location table rather than the program, so a registration counts only
    // once the registrar holds it. The names used here have no '@', so find() gives npos and
    // substr() keeps the whole name.
    if (wait_until([&] { return kamailio_->rpc("ul.dump").find(user.substr(0, user.find('@'))) != std::string::npos; },
                   60s))
      figures.registered_s = seconds_since(start);
    std::this_thread::sleep_for(10s);
    figures.resident_mib = static_cast<double>(resident_kib(process.pid())) / 1024.0;
    // Quit as a person does: Ctrl+Q on the main window.
    const auto quit = Clock::now();
    // No window manager is started on this display, so the focus is set explicitly; --sync waits
    // for it to take effect before the key goes out.
    xdotool({"windowfocus", "--sync", window, "key", "ctrl+q"});
    if (wait_until([&] { return !process.running(); }, 30s)) figures.quit_s = seconds_since(quit);
    // Comes after the timing, so that ending a program that ignored Ctrl+Q does not pass for a
    // quit.
    process.stop();
    if (figures.registered_s == 0)
      std::fprintf(stderr, "%s did not register: %s\n", program.name.c_str(),
                   read_file(home.path() / "program.log").substr(0, 1500).c_str());
    return figures;
  }

 private:
  std::string xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"env", "DISPLAY=" + display_, "xdotool"});
    return peers::run_program(arguments).output;
  }

  // Starts a bus and stores its address in the member that `name` selects. Both buses run with the
  // --session configuration; what makes one of them the system bus is only that its address is
  // handed out as DBUS_SYSTEM_BUS_ADDRESS.
  std::unique_ptr<peers::Process> start_bus(const std::string& name) {
    const std::filesystem::path log = folder_.path() / (name + "-bus.log");
    auto bus = std::make_unique<peers::Process>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, log);
    (name == "session" ? session_address_ : system_address_) = line_of(log, *bus, is_address);
    return bus;
  }

  std::string our_program_;
  // Declared before the processes because members are destroyed in reverse order: the folder
  // holding their logs goes after them.
  peers::TempDir folder_{"tvx-startup-bench-"};
  std::unique_ptr<peers::Process> xvfb_;
  std::string display_;
  std::unique_ptr<peers::Process> session_bus_;
  std::unique_ptr<peers::Process> system_bus_;
  std::string session_address_;
  std::string system_address_;
  std::unique_ptr<peers::Process> logind_;
  std::unique_ptr<peers::Kamailio> kamailio_;
};

// Takes its own copy to sort. Three values give the middle one; an even count gives the upper of
// the two middle ones, so 1, 2, 3, 4 gives 3. No values give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM [RUNS]\n");
    return 2;
  }
  const std::string our_program = argv[1];
  const int runs = argc > 2 ? std::stoi(argv[2]) : 3;
  const Program ours{"tavrinolex", "alice",
                     [&](const std::filesystem::path& home, uint16_t registrar) {
                       // For a path ending in "/alice0" the user is "alice0", and the parent is
                       // the temporary home whose "config" folder run() exports as
                       // XDG_CONFIG_HOME.
                       const std::string user = home.filename().string();
                       write_file(home.parent_path() / "config/com.qelm.Tavrinolex/com.qelm.Tavrinolex.json",
                                  "{\"askQuit\": false, \"sipArray\": [{\"user\": \"" + user +
                                      "\", \"address\": \"127.0.0.1:" + std::to_string(registrar) +
                                      "\", \"active\": true}]}");
                       return std::vector<std::string>{our_program};
                     },
                     "^Tavrinolex$"};
  const Program twinkle{"twinkle", "bob",
                        [](const std::filesystem::path& home, uint16_t registrar) {
                          const std::string user = home.filename().string();
                          const std::string server = "127.0.0.1:" + std::to_string(registrar);
                          write_file(home.parent_path() / ".twinkle" / "bench.cfg",
                                     "user_name=" + user + "\nuser_domain=127.0.0.1\nauth_name=" + user +
                                         "\nregistrar=" + server +
                                         "\nregister_at_startup=yes\nregistration_time=3600\n");
                          // Neither program has a sound device here; twinkle's check of them at start would put a
                          // warning box before its main window.
                          write_file(home.parent_path() / ".twinkle" / "twinkle.sys", "validate_audio_dev=no\n");
                          // "-f bench" names the profile bench.cfg written above. RTP by
                          // convention uses an even port, so the lowest bit is cleared: 40001
                          // becomes 40000.
                          return std::vector<std::string>{"twinkle",    "-f",
                                                          "bench",      "--force",
                                                          "--sip-port", std::to_string(peers::free_udp_tcp_port()),
                                                          "--rtp-port", std::to_string(peers::free_udp_port() & ~1)};
                        },
                        "[Tt]winkle"};
  try {
    Bench bench(our_program);
    std::vector<Figures> figures[2];
    for (int round = 0; round < runs; ++round) {
      // The programs take turns within a round, so a slow spell of the machine tends to touch both
      // sides instead of one.
      figures[0].push_back(bench.run(ours, round));
      figures[1].push_back(bench.run(twinkle, round));
      std::printf("run %d: ours %.2f/%.2f s %.1f MiB %.2f s, twinkle %.2f/%.2f s %.1f MiB %.2f s\n", round + 1,
                  figures[0].back().mapped_s, figures[0].back().registered_s, figures[0].back().resident_mib,
                  figures[0].back().quit_s, figures[1].back().mapped_s, figures[1].back().registered_s,
                  figures[1].back().resident_mib, figures[1].back().quit_s);
      std::fflush(stdout);
    }
    // The pointer to member picks which figure to gather from all runs, so one lambda prints every
    // row. A median of 0 for twinkle prints the ratio as 0 instead of dividing by it.
    const auto report = [&](const char* what, double Figures::*field) {
      std::vector<double> a, b;
      for (const Figures& one : figures[0]) a.push_back(one.*field);
      for (const Figures& one : figures[1]) b.push_back(one.*field);
      const double ours_median = median(a), theirs = median(b);
      std::printf("%-28s tavrinolex %8.2f  twinkle %8.2f  ratio %.2f\n", what, ours_median, theirs,
                  theirs > 0 ? ours_median / theirs : 0);
    };
    report("exec to mapped window (s)", &Figures::mapped_s);
    report("exec to REGISTER 200 (s)", &Figures::registered_s);
    report("resident 10 s later (MiB)", &Figures::resident_mib);
    report("Ctrl+Q to exit (s)", &Figures::quit_s);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
