#include "peers/baresip.h"

#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "peers/baresip_trace.h"
#include "peers/free_port.h"
#include "peers/log_tail.h"
#include "peers/peer_start.h"
#include "peers/port_holder.h"
#include "peers/sip_text.h"
#include "peers/text_file.h"

namespace peers {
namespace {

using namespace std::chrono_literals;

constexpr auto kReadyTimeout = 5s;
constexpr auto kProbeInterval = 50ms;
constexpr auto kCommandTimeout = 3s;
constexpr auto kFirstSignalGrace = 500ms;
constexpr auto kLogPoll = 20ms;
// How long after its expiry a publication is surely gone from the registrar's state.
constexpr auto kPublicationLapse = 2s;
// What baresip says when a port it should listen on is taken.
constexpr const char* kBindFailure = "Address already in use";

constexpr PeerStart peer{"baresip"};

// ctrl_tcp runs commands only once every module and the account are loaded, so an answered command means ready.
std::unique_ptr<BaresipControl> try_control(uint16_t control_port) {
  try {
    auto control = std::make_unique<BaresipControl>(control_port);
    if (control->command("listcalls", "", kProbeInterval * 10)) return control;
  } catch (const std::system_error&) {
    // Not listening yet.
  }
  return nullptr;
}

// baresip exits when its SIP port is taken, but stays up without ctrl_tcp when the control port is, and another
// baresip may be listening there: ready means it holds every port of its own and answers a command.
struct Ports {
  uint16_t sip = 0;
  uint16_t control = 0;
};

bool holds_its_ports(const Process& baresip, const Ports& ports) {
  return holds_port(baresip.pid(), SOCK_DGRAM, ports.sip) && holds_port(baresip.pid(), SOCK_STREAM, ports.sip) &&
         holds_port(baresip.pid(), SOCK_STREAM, ports.control);
}

// The control connection once baresip is ready, null when it exited, lacks a port or stays silent.
std::unique_ptr<BaresipControl> wait_until_ready(Process& baresip, const Ports& ports,
                                                 const std::filesystem::path& log_path, size_t log_mark) {
  const auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!baresip.running() || log_says_since(log_path, log_mark, kBindFailure)) return nullptr;
    if (holds_its_ports(baresip, ports)) {
      if (auto control = try_control(ports.control)) return control;
    }
    std::this_thread::sleep_for(kProbeInterval);
  }
  return nullptr;
}

// baresip also listens for SIP over TLS on the port after its SIP port, where ctrl_tcp could not listen.
uint16_t control_port_beside(uint16_t sip_port) {
  for (;;) {
    const auto port = free_tcp_port();
    if (port != sip_port && port != sip_port + 1) return port;
  }
}

std::vector<std::string> command_line(const std::filesystem::path& program, const std::filesystem::path& dir,
                                      const BaresipOptions& options) {
  std::vector<std::string> argv{program.string(), "-f", dir.string()};
  if (options.sip_trace) argv.push_back("-s");
  return argv;
}

bool is_request(const std::string& message, std::string_view method) {
  return first_line(message).starts_with(std::string(method) + " ");
}

bool is_response(const std::string& message, std::string_view method) {
  if (status_code(message) == 0) return false;
  const auto cseq = header_value(message, "CSeq").value_or("");
  return cseq.ends_with(" " + std::string(method));
}

}  // namespace

std::unique_ptr<Baresip> Baresip::start(const BaresipOptions& options) {
  return peer.start<Baresip>("baresip", {}, [&](const std::filesystem::path& program) -> std::unique_ptr<Baresip> {
    auto dir = std::make_unique<TempDir>("tvx-baresip-");
    const auto log_path = dir->path() / "baresip.log";
    write_text_file(dir->path() / "accounts", baresip_accounts(options));
    write_text_file(dir->path() / "contacts", baresip_contacts(options));
    for (int attempt = 1; attempt <= kPeerStartAttempts; ++attempt) {
      Ports ports;
      ports.sip = free_udp_tcp_port();
      ports.control = control_port_beside(ports.sip);
      write_text_file(dir->path() / "config", baresip_config(ports.sip, ports.control, options));
      const size_t log_mark = log_end(log_path);
      auto process = std::make_unique<Process>(command_line(program, dir->path(), options), log_path);
      if (auto control = wait_until_ready(*process, ports, log_path, log_mark)) {
        auto baresip =
            std::make_unique<Baresip>(Token{}, std::move(dir), ports.sip, std::move(process), std::move(control));
        baresip->publish_interval_ = options.publish_interval;
        return baresip;
      }
      process->stop(kPeerStopGrace);
    }
    peer.report_with_log("held its ports and took a command in none of " + std::to_string(kPeerStartAttempts) +
                             " starts (" + std::to_string(kReadyTimeout.count()) + " s each at most)",
                         log_path);
    return nullptr;
  });
}

Baresip::Baresip(Token, std::unique_ptr<TempDir> dir, uint16_t sip_port, std::unique_ptr<Process> process,
                 std::unique_ptr<BaresipControl> control)
    : dir_(std::move(dir)),
      sip_port_(sip_port),
      log_path_((dir_->path() / "baresip.log").string()),
      process_(std::move(process)),
      control_(std::move(control)) {}

Baresip::~Baresip() { stop(); }

bool Baresip::dial(std::string_view uri) { return command("dial", uri); }

bool Baresip::hangup() { return command("hangup"); }

bool Baresip::accept() { return command("accept"); }

bool Baresip::hold() { return command("hold"); }

bool Baresip::resume() { return command("resume"); }

std::optional<std::string> Baresip::wait_for_event(std::string_view type, std::chrono::milliseconds timeout) {
  return control_->wait_for_event(type, timeout);
}

bool Baresip::send_message(std::string_view text) { return command("message", text); }

bool Baresip::set_presence(bool online) { return command(online ? "presence_online" : "presence_offline"); }

bool Baresip::wait_for_publication(std::chrono::milliseconds timeout) {
  const auto published = [&] {
    const auto answer = wait_for_response("PUBLISH", timeout);
    return answer && status_code(*answer) == 200;
  };
  if (!published()) return false;
  std::this_thread::sleep_for(std::chrono::seconds(publish_interval_) + kPublicationLapse);
  // baresip publishes a change of its state only.
  return set_presence(false) && published() && set_presence(true) && published();
}

std::optional<std::string> Baresip::wait_for_request(std::string_view method, std::chrono::milliseconds timeout) {
  return wait_for_received("request " + std::string(method), is_request, method, timeout);
}

std::optional<std::string> Baresip::wait_for_response(std::string_view method, std::chrono::milliseconds timeout) {
  return wait_for_received("response " + std::string(method), is_response, method, timeout);
}

std::optional<std::string> Baresip::wait_for_received(const std::string& key,
                                                      bool (*takes)(const std::string&, std::string_view),
                                                      std::string_view method, std::chrono::milliseconds timeout) {
  const auto own_address = "127.0.0.1:" + std::to_string(sip_port_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<std::string> taken;
    for (TracedSipMessage& message : traced_sip_messages(read_text_file(log_path_))) {
      if (message.destination != own_address || !takes(message.text, method)) continue;
      // A retransmission is the same text once more.
      if (std::find(taken.begin(), taken.end(), message.text) == taken.end()) taken.push_back(std::move(message.text));
    }
    size_t& given = received_given_[key];
    if (taken.size() > given) return taken[given++];
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kLogPoll);
  }
}

bool Baresip::wait_for_contact_status(std::string_view uri, std::string_view status,
                                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto listing = control_->command("contacts", "", kCommandTimeout);
    if (listing && contact_status(listing->data, uri) == status) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLogPoll);
  }
}

bool Baresip::quit(std::chrono::milliseconds within) {
  // baresip may exit before it answers, so only the exit counts.
  control_->command("quit", "", 0ms);
  return process_->ends_within(within);
}

void Baresip::stop() {
  // At the first SIGTERM baresip waits for its calls to end, at the second it exits at once; a second signal sent
  // before the first is handled would be lost, hence the pause.
  if (process_->running()) {
    ::kill(process_->pid(), SIGTERM);
    process_->ends_within(kFirstSignalGrace);
  }
  process_->stop(kPeerStopGrace);
}

bool Baresip::command(std::string_view name, std::string_view params) {
  const auto response = control_->command(name, params, kCommandTimeout);
  return response && response->ok;
}

}  // namespace peers
