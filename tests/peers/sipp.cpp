// Starting SIPp until it holds its ports.
#include "peers/sipp.h"

#include <sys/socket.h>

#include <stdexcept>
#include <thread>

#include "peers/free_port.h"
#include "peers/log_tail.h"
#include "peers/peer_start.h"
#include "peers/port_holder.h"

namespace peers {
namespace {

using namespace std::chrono_literals;

// Applies to each attempt, not to all of them together.
constexpr auto kBindTimeout = 10s;
constexpr auto kPoll = 10ms;
// SIPp's words when its main or media socket is taken; it exits then.
constexpr const char* kBindFailure = "Unable to bind";

// Outcomes of one attempt: all requested ports held, ended without a bind failure in the log,
// ended with one, or still running without its ports at the deadline. Only kTaken leads to another
// attempt.
enum class Bound { kHeld, kEnded, kTaken, kSilent };

// `media_port` 0: none asked.
Bound wait_until_bound(Process& sipp, uint16_t port, uint16_t media_port, const std::filesystem::path& log_path,
                       size_t log_mark) {
  const auto deadline = std::chrono::steady_clock::now() + kBindTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (holds_port(sipp.pid(), SOCK_DGRAM, port) && (media_port == 0 || holds_port(sipp.pid(), SOCK_DGRAM, media_port)))
      return Bound::kHeld;
    // Only text behind log_mark counts: the log is appended to, and an earlier attempt's bind
    // failure would otherwise be taken for this one's.
    if (!sipp.running()) return log_says_since(log_path, log_mark, kBindFailure) ? Bound::kTaken : Bound::kEnded;
    std::this_thread::sleep_for(kPoll);
  }
  return Bound::kSilent;
}

}  // namespace

Sipp::Sipp(const std::vector<std::string>& arguments, const std::filesystem::path& log_path, bool media_port) {
  for (int attempt = 1; attempt <= kPeerStartAttempts; ++attempt) {
    // The port is free when picked, but another program can take it before SIPp binds it, hence
    // the attempts with new ports each time.
    port_ = free_udp_port();
    std::vector<std::string> argv{"sipp"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"-i", "127.0.0.1", "-p", std::to_string(port_)});
    if (media_port) {
      media_port_ = free_udp_port();
      argv.insert(argv.end(), {"-mp", std::to_string(media_port_)});
    }
    // Must be read before the process starts, or its first words could fall before the mark.
    const size_t log_mark = log_end(log_path);
    process_ = std::make_unique<Process>(argv, log_path);
    switch (wait_until_bound(*process_, port_, media_port_, log_path, log_mark)) {
      case Bound::kHeld:
      case Bound::kEnded:
        return;
      case Bound::kTaken:
        // Continues the for loop, not the switch. The process has ended by now, so the next
        // attempt can replace it.
        continue;
      case Bound::kSilent:
        process_->stop();
        throw std::runtime_error("SIPp did not bind 127.0.0.1:" + std::to_string(port_) + "; end of its log:\n" +
                                 log_tail(log_path));
    }
  }
  // Reached only when each attempt ended in kTaken, as the other outcomes return or throw.
  throw std::runtime_error("SIPp found its ports taken " + std::to_string(kPeerStartAttempts) +
                           " times; end of its log:\n" + log_tail(log_path));
}

}  // namespace peers
