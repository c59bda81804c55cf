// What the dial benchmarks share: "tester" at kamailio as a UDP socket that answers every INVITE with 486 (so each
// caller's line comes free again; its arrival times are the kernel's), and small timing helpers.
// Main thread only; the callee owns its socket.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "peers/udp_peer.h"

namespace bench {

using Clock = std::chrono::steady_clock;

void write_in_new_folder(const std::filesystem::path& path, const std::string& text);
// Polls `done` every 20 ms for up to `limit`; whether it held.
bool held_within(std::chrono::milliseconds limit, const std::function<bool()>& done);
double median(std::vector<double> values);
double ms_between(Clock::time_point from, Clock::time_point to);

class Callee {
 public:
  // Registers at the registrar's port; throws std::runtime_error when it is not taken.
  explicit Callee(uint16_t registrar);

  // When the next INVITE of a new call arrived; none within 15 s: nullopt. Every INVITE is answered.
  std::optional<Clock::time_point> next_invite();
  // Answers what came meanwhile (retransmissions), drops the rest.
  void drain();

 private:
  // 486 with the request's Via lines (kamailio's first), From, To with a tag, Call-ID and CSeq.
  void answer_busy(const peers::Datagram& invite);

  peers::UdpPeer socket_;
  uint16_t registrar_;
  std::set<std::string> calls_;
};

}  // namespace bench
