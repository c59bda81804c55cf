/*
 * Launches a baresip process from a generated folder and drives it over a control connection. The
 * start writes the configuration and account files, launches the process, polls until a command is
 * answered and, with a registrar, polls the log for its reply. Only then are folder, process and
 * connection handed to the object, whose later commands and event waits go through that one
 * connection. A failure at either wait prints the log and yields null.
 */
#include "pulse_baresip.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "peers/free_port.h"
#include "peers/text_file.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// Each of the two waits in start() gets this limit for itself, so a start with a registrar can
// take about twice as long.
constexpr auto kReadyTimeout = 5s;
constexpr auto kCommandTimeout = 3s;

// baresip's own defaults stand for the rest (its jitter buffer among them); the player and the source run at the
// codec's rate, so nothing is resampled.
std::string config(uint16_t sip_port, uint16_t control_port, const PulseBaresipOptions& options) {
  return "poll_method epoll\nnet_interface 127.0.0.1\nsip_listen 127.0.0.1:" + std::to_string(sip_port) +
         "\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\nmodule alsa.so\nmodule ctrl_tcp.so\n"
         "module_tmp account.so\nmodule_app menu.so\nctrl_tcp_listen 127.0.0.1:" +
         std::to_string(control_port) + "\naudio_player alsa,pulse:DEVICE=" + options.sink +
         "\naudio_alert alsa,pulse:DEVICE=" + options.sink + "\naudio_source alsa,pulse:DEVICE=" + options.source +
         "\nausrc_srate 8000\nauplay_srate 8000\nausrc_channels 1\nauplay_channels 1\ncall_max_calls " +
         std::to_string(options.max_calls) + "\n";
}

std::string account(const PulseBaresipOptions& options) {
  std::string line = options.registrar.empty() ? "<sip:" + options.user + "@127.0.0.1>;regint=0"
                                               : "<sip:" + options.user + "@" + options.registrar + ">;regint=600";
  line += ";audio_codecs=PCMU";
  if (options.auto_answer) line += ";answermode=auto";
  return line + "\n";
}

// ctrl_tcp answers only once the modules and the account are loaded.
std::unique_ptr<peers::BaresipControl> control_when_ready(peers::Process& process, uint16_t port) {
  for (const auto until = std::chrono::steady_clock::now() + kReadyTimeout; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms)) {
    // A process that has already exited will never answer, so the wait ends here rather than at
    // the time limit.
    if (!process.running()) return nullptr;
    try {
      auto control = std::make_unique<peers::BaresipControl>(port);
      // Any reply counts as ready, whatever its ok flag says; without one in 500 ms this
      // connection is dropped and the next pass opens a new one.
      if (control->command("listcalls", "", 500ms)) return control;
    } catch (const std::system_error&) {
      // Not listening yet.
    }
  }
  return nullptr;
}

// Its log tells the registrar's 200, which may come before ctrl_tcp takes a client to tell it to.
bool registered(const std::filesystem::path& log) {
  for (const auto until = std::chrono::steady_clock::now() + kReadyTimeout; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(50ms)) {
    // The whole log is read again on each pass, so a reply logged before this wait began is found
    // too.
    if (peers::read_text_file(log).find("200 OK") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<PulseBaresip> PulseBaresip::start(const PulseBaresipOptions& options) {
  auto dir = std::make_unique<peers::TempDir>("tvx-bench-baresip-");
  const auto sip_port = peers::free_udp_tcp_port();
  uint16_t control_port = peers::free_tcp_port();
  // baresip listens for TLS on the port after its SIP port.
  while (control_port == sip_port + 1) control_port = peers::free_tcp_port();
  // Both files have to be in the folder before the process starts, since -f makes baresip read its
  // setup from there.
  peers::write_text_file(dir->path() / "config", config(sip_port, control_port, options));
  peers::write_text_file(dir->path() / "accounts", account(options));
  const auto log = dir->path() / "baresip.log";
  auto process = std::make_unique<peers::Process>(std::vector<std::string>{"baresip", "-f", dir->path().string()}, log);
  auto control = control_when_ready(*process, control_port);
  // Dropping the connection sends a failed registration down the same path as a failed start.
  if (control && !options.registrar.empty() && !registered(log)) control.reset();
  if (!control) {
    // The log is read here because the folder holding it is a local that goes away on return.
    std::fprintf(stderr, "baresip %s did not start or register; its log:\n%s\n", options.user.c_str(),
                 peers::read_text_file(log).c_str());
    return nullptr;
  }
  return std::make_unique<PulseBaresip>(std::move(dir), sip_port, std::move(process), std::move(control));
}

PulseBaresip::PulseBaresip(std::unique_ptr<peers::TempDir> dir, uint16_t sip_port,
                           std::unique_ptr<peers::Process> process, std::unique_ptr<peers::BaresipControl> control)
    : dir_(std::move(dir)), sip_port_(sip_port), process_(std::move(process)), control_(std::move(control)) {}

// The process is stopped before any member is destroyed. Members then go in reverse order of
// declaration, so the folder, declared first, outlasts the process using it.
PulseBaresip::~PulseBaresip() { process_->stop(); }

std::string PulseBaresip::log() const { return peers::read_text_file(dir_->path() / "baresip.log"); }

bool PulseBaresip::dial(std::string_view uri) {
  // No reply within the limit and a refusal both give false. True says nothing about the call
  // being answered; wait_for_event tells that.
  const auto response = control_->command("dial", uri, kCommandTimeout);
  return response && response->ok;
}

bool PulseBaresip::hangup() {
  const auto response = control_->command("hangup", "", kCommandTimeout);
  return response && response->ok;
}

std::optional<std::string> PulseBaresip::wait_for_event(std::string_view type, std::chrono::milliseconds timeout) {
  return control_->wait_for_event(type, timeout);
}

}  // namespace bench
