/*
 * Starts a coturn STUN server and hands it out only once each of its four listeners, two addresses
 * with two ports each, has answered a Binding Request. Each attempt takes a new port, writes the
 * configuration into a temporary directory, launches the process and probes it from one UDP
 * socket. A failed attempt stops its process before the next begins. The finished object owns both
 * the process and the directory.
 */
#include "peers/coturn.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>

#include "peers/free_port.h"
#include "peers/peer_start.h"
#include "peers/text_file.h"
#include "peers/unique_fd.h"

namespace peers {
namespace {

using namespace std::chrono_literals;

// The five seconds cover all four listeners of one start together, while kProbeInterval limits
// each wait for a datagram.
constexpr auto kAnswerTimeout = 5s;
constexpr auto kProbeInterval = 100ms;
constexpr size_t kStunHeaderSize = 20;

constexpr PeerStart peer{"coturn"};

std::string coturn_config(uint16_t port, const std::filesystem::path& dir) {
  // The second port must stay port + 1, because alternate_port() and the probes compute it the
  // same way. Log, pid file and database are placed in the temporary directory and go away with
  // it.
  return "listening-ip=" + std::string(Coturn::kPrimaryAddress) + "\n" + "listening-ip=" + Coturn::kAlternateAddress +
         "\n" + "listening-port=" + std::to_string(port) + "\n" + "alt-listening-port=" + std::to_string(port + 1) +
         "\n" +
         "stun-only\nno-cli\nno-tls\nno-dtls\nno-tcp\nsimple-log\nno-stdout-log\n"
         "log-file=" +
         (dir / "turnserver.log").string() + "\n" + "pidfile=" + (dir / "turnserver.pid").string() + "\n" +
         "userdb=" + (dir / "turndb").string() + "\n";
}

// A bare RFC 3489 Binding Request: type 1, no attributes, a 16-byte id.
std::array<unsigned char, kStunHeaderSize> binding_request() {
  std::array<unsigned char, kStunHeaderSize> request{0x00, 0x01, 0x00, 0x00};
  std::random_device random;
  // The first four bytes hold the type and a zero length; bytes 4 to 19 get a new random id for
  // each request, so that a late answer to an earlier probe isn't taken for this one.
  for (size_t i = 4; i < request.size(); ++i) request[i] = static_cast<unsigned char>(random());
  return request;
}

bool answers(int socket_fd, const char* address, uint16_t port) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  inet_pton(AF_INET, address, &server.sin_addr);
  const auto request = binding_request();
  if (::sendto(socket_fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&server),
               sizeof server) != static_cast<ssize_t>(request.size()))
    return false;
  // Answers to earlier probes that coturn took late may come first.
  pollfd entry{.fd = socket_fd, .events = POLLIN, .revents = 0};
  // Each datagram that doesn't match starts a new wait of 100 ms, so old answers are read away
  // until the right one comes or the socket falls quiet.
  while (::poll(&entry, 1, static_cast<int>(kProbeInterval.count())) > 0) {
    std::array<unsigned char, 2048> answer;
    const auto received = ::recv(socket_fd, answer.data(), answer.size(), 0);
    // A Binding Response that carries the request's id.
    if (received >= static_cast<ssize_t>(kStunHeaderSize) && answer[0] == 0x01 && answer[1] == 0x01 &&
        std::equal(request.begin() + 4, request.end(), answer.begin() + 4))
      return true;
  }
  return false;
}

bool wait_until_answering(Process& coturn, uint16_t port) {
  UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, Coturn::kPrimaryAddress, &local.sin_addr);
  // The probe is bound to the primary address with port 0, so the kernel picks a free port and the
  // requests to both server addresses leave from the same source.
  if (!probe.valid() || ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  size_t answering = 0;
  const std::pair<const char*, uint16_t> listeners[] = {{Coturn::kPrimaryAddress, port},
                                                        {Coturn::kPrimaryAddress, port + 1},
                                                        {Coturn::kAlternateAddress, port},
                                                        {Coturn::kAlternateAddress, port + 1}};
  while (std::chrono::steady_clock::now() < deadline) {
    // A process that has ended can't answer any more, so the attempt fails at once instead of
    // using up the timeout.
    if (!coturn.running()) return false;
    const auto& [address, listener_port] = listeners[answering];
    // The index moves on only after an answer, so a silent listener is probed again while those
    // before it aren't. The fourth answer raises it from 3 to 4 and returns before it could index
    // past the array.
    if (answers(probe.get(), address, listener_port) && ++answering == std::size(listeners)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Coturn> Coturn::start() {
  return peer.start<Coturn>(
      "turnserver", {"/usr/bin", "/usr/sbin"}, [](const std::filesystem::path& program) -> std::unique_ptr<Coturn> {
        auto dir = std::make_unique<TempDir>("tvx-coturn-");
        // The file name must match the log-file line in coturn_config, since this path is used for
        // the failure report. The process's own output goes to turnserver.out instead.
        const auto log_path = dir->path() / "turnserver.log";
        const auto config_path = dir->path() / "turnserver.conf";
        // A port taken by another process first leaves that listener out.
        for (int attempt = 1; attempt <= kPeerStartAttempts; ++attempt) {
          const auto port = free_udp_port();
          write_text_file(config_path, coturn_config(port, dir->path()));
          auto process = std::make_unique<Process>(
              std::vector<std::string>{program.string(), "-c", config_path.string()}, dir->path() / "turnserver.out");
          if (wait_until_answering(*process, port))
            return std::make_unique<Coturn>(Token{}, std::move(dir), port, std::move(process));
          // The next attempt uses the same directory and file names, so this process has to be
          // stopped first.
          process->stop(kPeerStopGrace);
        }
        peer.report_with_log("no answer on all four addresses after " + std::to_string(kPeerStartAttempts) + " starts",
                             log_path);
        return nullptr;
      });
}

// Token is private to the class, so only its own code can construct one, although std::make_unique
// needs this constructor to be public.
Coturn::Coturn(Token, std::unique_ptr<TempDir> dir, uint16_t port, std::unique_ptr<Process> process)
    : dir_(std::move(dir)), port_(port), process_(std::move(process)) {}

// The process is stopped before the members are destroyed, so the directory still exists while
// coturn shuts down.
Coturn::~Coturn() { process_->stop(kPeerStopGrace); }

}  // namespace peers
