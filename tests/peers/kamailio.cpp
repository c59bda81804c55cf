/*
 * Runs kamailio as a child process on ports picked just before, and accepts a run only when it
 * answers a SIP OPTIONS request and its process holds the ports. start() makes the directory and
 * the object, then run_on_new_ports() tries one set of ports after another through run_on().
 * restart() goes through the same run_on() with the old ports first. Configuration, log, control
 * socket and presence tables all live in the instance's own directory, which the path helpers
 * below name in one place.
 */
#include "peers/kamailio.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "peers/find_program.h"
#include "peers/free_port.h"
#include "peers/peer_start.h"
#include "peers/port_holder.h"
#include "peers/text_file.h"
#include "peers/udp_peer.h"

namespace peers {
namespace {

using namespace std::chrono_literals;

// The limit for one run, not for a whole start: with a probe every 100 ms it allows about 50
// probes.
constexpr auto kAnswerTimeout = 5s;
constexpr auto kProbeInterval = 100ms;

constexpr PeerStart peer{"kamailio"};

// Each sequence number gives a new branch, so the server sees a new transaction and not a repeat
// of the last one. The Call-ID stays the same for the whole series.
std::string options_probe(const UdpPeer& probe, uint16_t port, int sequence, const std::string& call_id) {
  const auto server = "sip:127.0.0.1:" + std::to_string(port);
  const auto via = "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(probe.port()) + ";rport;branch=z9hG4bK-probe-" +
                   std::to_string(sequence);
  return sip_message({"OPTIONS " + server + " SIP/2.0", via, "Max-Forwards: 70",
                      "From: <sip:probe@127.0.0.1>;tag=probe", "To: <" + server + ">", "Call-ID: " + call_id,
                      "CSeq: " + std::to_string(sequence) + " OPTIONS"});
}

// Probes until the first answer, and gives up early when the process has ended, so a kamailio that
// rejects its configuration does not cost the full timeout.
bool answers_options(Process& kamailio, uint16_t port) {
  UdpPeer probe;
  const auto call_id = "probe-" + std::to_string(probe.port()) + "@127.0.0.1";
  const auto is_answer = [&](const Datagram& datagram) {
    // Only the status and the Call-ID are compared, so a late answer to an earlier probe counts as
    // well. The Call-ID holds the probe's own port, which tells this series from others.
    return status_code(datagram.bytes) == 200 && header_value(datagram.bytes, "Call-ID") == call_id;
  };
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  for (int sequence = 1; std::chrono::steady_clock::now() < deadline; ++sequence) {
    if (!kamailio.running()) {
      return false;
    }
    probe.send_to(port, options_probe(probe, port, sequence, call_id));
    if (probe.receive_matching(kProbeInterval, is_answer)) {
      return true;
    }
  }
  return false;
}

std::filesystem::path config_file(const std::filesystem::path& dir) { return dir / "kamailio.cfg"; }
std::filesystem::path log_file(const std::filesystem::path& dir) { return dir / "kamailio.log"; }
std::filesystem::path control_file(const std::filesystem::path& dir) { return dir / "ctl.sock"; }

std::filesystem::path presence_db_dir(const std::filesystem::path& dir) { return dir / "db"; }

// The package's empty db_text tables, copied fresh for each run, so no presence state outlives a run.
void copy_presence_tables(const std::filesystem::path& dir) {
  const std::filesystem::path templates = "/usr/share/kamailio/dbtext/kamailio";
  const auto db = presence_db_dir(dir);
  // A second run in the same directory finds the tables of the first, and copy_file() fails on a
  // file that exists.
  std::filesystem::remove_all(db);
  std::filesystem::create_directory(db);
  for (const char* table : {"version", "presentity", "active_watchers", "watchers", "xcap", "pua"})
    std::filesystem::copy_file(templates / table, db / table);
}

std::vector<std::string> command_line(const std::filesystem::path& program, const std::filesystem::path& dir) {
  // -DD keeps the main process in the foreground (it still forks its workers), -E logs to stderr; the pid file and
  // runtime directory live in the instance's own directory so that instances do not meet in /run.
  return {program.string(),
          "-DD",
          "-E",
          "-f",
          config_file(dir).string(),
          "-P",
          (dir / "kamailio.pid").string(),
          "-Y",
          (dir / "run").string(),
          "-w",
          dir.string()};
}

// kamailio exits when a port of its is taken, but another server may answer there before it does.
bool holds_its_ports(const Process& kamailio, uint16_t port, uint16_t tls_port) {
  // The first port is tested for UDP and TCP separately, as another program can hold just one of
  // them. A tls_port of 0 means no TLS and is not tested.
  return holds_port(kamailio.pid(), SOCK_DGRAM, port) && holds_port(kamailio.pid(), SOCK_STREAM, port) &&
         (tls_port == 0 || holds_port(kamailio.pid(), SOCK_STREAM, tls_port));
}

// One run on the ports, with fresh presence tables: kamailio once it answers and holds them all, else null.
std::unique_ptr<Process> run_on(const std::filesystem::path& program, const std::filesystem::path& dir,
                                const KamailioOptions& options, uint16_t port, uint16_t tls_port) {
  if (options.presence) copy_presence_tables(dir);
  // Written again for every run, because the ports in it can differ from those of the run before.
  write_text_file(config_file(dir), kamailio_config(options, port, tls_port));
  auto process = std::make_unique<Process>(command_line(program, dir), log_file(dir));
  if (answers_options(*process, port) && holds_its_ports(*process, port, tls_port)) return process;
  // Ends the failed run before returning, so the next attempt does not share the directory with
  // it.
  process->stop(kPeerStopGrace);
  return nullptr;
}

}  // namespace

std::unique_ptr<Kamailio> Kamailio::start(const KamailioOptions& options) {
  return peer.start<Kamailio>("kamailio", {"/usr/sbin", "/usr/local/sbin"},
                              [&](const std::filesystem::path& program) -> std::unique_ptr<Kamailio> {
                                auto dir = std::make_unique<TempDir>("tvx-kamailio-");
                                // Has to exist before the first run, since the command line names
                                // it as the runtime directory.
                                std::filesystem::create_directory(dir->path() / "run");
                                // The caller's options are copied because two paths in them are
                                // known only now that the directory exists.
                                KamailioOptions with_files = options;
                                with_files.control_socket = control_file(dir->path()).string();
                                if (options.presence)
                                  with_files.presence_db_dir = presence_db_dir(dir->path()).string();
                                auto started = std::make_unique<Kamailio>(Token{}, std::move(dir), program, with_files);
                                // The failure has been reported with the log by now; dropping the
                                // object here removes the directory and the log with it.
                                if (!started->run_on_new_ports()) return nullptr;
                                return started;
                              });
}

// The paths are built from dir_, not from the parameter, which has been moved from by then. This
// works because dir_ is declared before them; it is also destroyed after process_, which uses
// files in it.
Kamailio::Kamailio(Token, std::unique_ptr<TempDir> dir, std::filesystem::path program, KamailioOptions options)
    : dir_(std::move(dir)),
      log_path_(log_file(dir_->path()).string()),
      control_socket_(control_file(dir_->path()).string()),
      program_(std::move(program)),
      options_(std::move(options)) {}

Kamailio::~Kamailio() { stop(); }

void Kamailio::stop() {
  // process_ is null before the first run and after a failed one. It is kept after a stop, so
  // process_group() still has an object to ask.
  if (process_) process_->stop(kPeerStopGrace);
}

bool Kamailio::run_on_new_ports() {
  for (int attempt = 1; attempt <= kPeerStartAttempts; ++attempt) {
    port_ = free_udp_tcp_port();
    // Without a certificate no port is picked, and 0 tells the later steps that there is no TLS.
    tls_port_ = options_.tls_certificate.empty() ? 0 : free_tcp_port();
    // A failed run leaves process_ null, and the next round picks new ports, since a port taken by
    // another program is a likely reason.
    process_ = run_on(program_, dir_->path(), options_, port_, tls_port_);
    if (process_) return true;
  }
  peer.report_with_log("answered OPTIONS and held its ports in none of " + std::to_string(kPeerStartAttempts) +
                           " starts (" + std::to_string(kAnswerTimeout.count()) + " s each at most)",
                       log_path_);
  return false;
}

// Tries the old ports once, so that clients that know them can carry on, and falls back to new
// ones after that. The old process must be stopped first, as it holds those ports.
bool Kamailio::restart() {
  stop();
  try {
    // Another program may have taken a port in the meantime.
    process_ = run_on(program_, dir_->path(), options_, port_, tls_port_);
    return process_ != nullptr || run_on_new_ports();
  } catch (const std::exception& error) {
    // Copying the tables and picking ports can throw; callers get false for that as for a server
    // that does not answer.
    peer.report(std::string("cannot restart: ") + error.what());
    return false;
  }
}

// The command goes to a shell unquoted, so its spaces separate arguments and shell characters in
// it take effect. Error text from kamcmd is merged into the output and its exit status is not
// looked at, so callers judge by the text.
std::string Kamailio::rpc(const std::string& command) const {
  const auto program = find_program("kamcmd", {"/usr/sbin", "/usr/local/sbin"});
  if (!program) return "";
  // The socket lives in the instance's own directory and the commands come from the tests.
  const auto line = program->string() + " -s unix:" + control_socket_ + " " + command + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::string output;
  // The loop ends when fread() returns 0, at the end of the output, so output of any length is
  // collected in pieces.
  char buffer[4096];
  while (size_t read = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, read);
  return output;
}

bool Kamailio::forget_presentity(const std::string& user) const {
  // The name goes through the shell of rpc(), so only plain user names are passed on.
  const bool plain = !user.empty() && std::all_of(user.begin(), user.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.';
  });
  // A name such as "alice.b-1" is passed on; an empty one or "a b" gives false without running
  // kamcmd.
  return plain && rpc("htable.delete presentities " + user).find("error") == std::string::npos;
}

}  // namespace peers
