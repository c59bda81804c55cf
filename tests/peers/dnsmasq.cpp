/*
 * Starts a dnsmasq on loopback that serves the given SRV records, configured by its command line
 * alone. Each attempt takes a new port, launches the process and sends DNS queries until one is
 * answered, then checks that this very process holds the port. Only then does the object take over
 * the process and its temporary directory; otherwise the process is stopped and another port is
 * tried.
 */
#include "peers/dnsmasq.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>

#include "peers/free_port.h"
#include "peers/peer_start.h"
#include "peers/port_holder.h"
#include "peers/unique_fd.h"

namespace peers {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerTimeout = 5s;
constexpr auto kProbeInterval = 100ms;

constexpr PeerStart peer{"dnsmasq"};

// The empty configuration and the --no options keep the machine's own DNS settings and hosts file
// out of the answers. Running in the foreground matters to start(), because the process it
// launched stays the server and its pid can be checked against the port.
std::vector<std::string> dnsmasq_argv(const std::string& program, uint16_t port, const std::vector<SrvEntry>& records) {
  std::vector<std::string> argv{program,
                                "--keep-in-foreground",
                                "--conf-file=/dev/null",
                                "--no-resolv",
                                "--no-hosts",
                                "--no-poll",
                                "--bind-interfaces",
                                "--pid-file=",
                                "--user=",
                                "--listen-address=127.0.0.1",
                                "--port=" + std::to_string(port),
                                "--log-queries",
                                "--log-facility=-"};
  for (const SrvEntry& record : records) {
    // A record without a target is passed as the service name alone, and its port, priority and
    // weight are not used.
    if (record.target.empty()) {
      argv.push_back("--srv-host=" + record.service);
      continue;
    }
    // dnsmasq reads these fields by position: target, port, priority, weight. Port 5070 with
    // priority 10 and weight 20 ends in ",5070,10,20".
    argv.push_back("--srv-host=" + record.service + "," + record.target + "," + std::to_string(record.port) + "," +
                   std::to_string(record.priority) + "," + std::to_string(record.weight));
  }
  return argv;
}

// A query for "probe." of type A: any answer (dnsmasq says REFUSED or NXDOMAIN) shows it listens.
bool answers(int socket_fd, uint16_t port) {
  // The 23 bytes are a 12-byte header (id 0xbeef, recursion desired, one question), 7 for the name
  // (length 5, "probe", closing 0) and 2 each for type A and class IN.
  const std::array<unsigned char, 23> query{0xbe, 0xef, 0x01, 0x00, 0,   1,   0, 0, 0, 0, 0, 0,
                                            5,    'p',  'r',  'o',  'b', 'e', 0, 0, 1, 0, 1};
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (::sendto(socket_fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server) !=
      static_cast<ssize_t>(query.size()))
    return false;
  pollfd entry{.fd = socket_fd, .events = POLLIN, .revents = 0};
  while (::poll(&entry, 1, static_cast<int>(kProbeInterval.count())) > 0) {
    std::array<unsigned char, 512> answer;
    const auto received = ::recv(socket_fd, answer.data(), answer.size(), 0);
    // Comparing the id is enough here. It is the same in each probe, so a late answer to an
    // earlier query also counts as a sign that the server listens.
    if (received >= 2 && answer[0] == 0xbe && answer[1] == 0xef) return true;
  }
  return false;
}

bool wait_until_answering(Process& dnsmasq, uint16_t port) {
  UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return false;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // If dnsmasq exits, for instance because it couldn't bind the port, the attempt ends here
    // without waiting for the deadline.
    if (!dnsmasq.running()) return false;
    if (answers(probe.get(), port)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Dnsmasq> Dnsmasq::start(const std::vector<SrvEntry>& records) {
  return peer.start<Dnsmasq>(
      "dnsmasq", {"/usr/sbin"}, [&](const std::filesystem::path& program) -> std::unique_ptr<Dnsmasq> {
        // The directory outlives all attempts, so the log can still be read for the report after
        // the last one fails. On success its ownership passes to the returned object.
        auto dir = std::make_unique<TempDir>("tvx-dnsmasq-");
        const auto log_path = dir->path() / "dnsmasq.log";
        for (int attempt = 1; attempt <= kPeerStartAttempts; ++attempt) {
          const auto port = free_udp_port();
          // The records are the same for each attempt; only the port changes.
          auto process = std::make_unique<Process>(dnsmasq_argv(program.string(), port, records), log_path);
          // Another DNS server may answer on a port dnsmasq could not bind.
          if (wait_until_answering(*process, port) && holds_port(process->pid(), SOCK_DGRAM, port))
            return std::make_unique<Dnsmasq>(Token{}, std::move(dir), port, std::move(process));
          // This also ends a dnsmasq whose port was answered by someone else, so no process is
          // left behind when the next attempt starts.
          process->stop(kPeerStopGrace);
        }
        peer.report_with_log("no answer after " + std::to_string(kPeerStartAttempts) + " starts", log_path);
        return nullptr;
      });
}

// Construction needs a Token, which start() supplies once the server has passed its checks.
Dnsmasq::Dnsmasq(Token, std::unique_ptr<TempDir> dir, uint16_t port, std::unique_ptr<Process> process)
    : dir_(std::move(dir)), port_(port), process_(std::move(process)) {}

// Stopping comes before the members are destroyed, so dnsmasq has ended by the time its directory
// is released.
Dnsmasq::~Dnsmasq() { process_->stop(kPeerStopGrace); }

}  // namespace peers
