#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/sip_text.h"  // Scripted peers mostly build and read SIP text.
#include "peers/unique_fd.h"

namespace peers {

struct Datagram {
  std::string bytes;
  uint16_t from_port = 0;
  std::chrono::steady_clock::time_point received_at;  // by the kernel, however late the peer reads it
};

using DatagramPredicate = std::function<bool(const Datagram&)>;

// A UDP socket on 127.0.0.1 that a test drives by hand. Throws std::system_error when it cannot bind.
class UdpPeer {
 public:
  explicit UdpPeer(uint16_t port = 0);

  uint16_t port() const { return port_; }

  // Sends one datagram to 127.0.0.1:port; false when the whole datagram could not be sent.
  bool send_to(uint16_t port, std::string_view bytes);

  // The next datagram, or nullopt when none arrives within `timeout`.
  std::optional<Datagram> receive(std::chrono::milliseconds timeout);

  // The first datagram for which `predicate` holds; the others (keep-alives, retransmissions) are dropped.
  std::optional<Datagram> receive_matching(std::chrono::milliseconds timeout, const DatagramPredicate& predicate);

  // Everything that arrives within `window`.
  std::vector<Datagram> receive_all(std::chrono::milliseconds window);

 private:
  std::optional<Datagram> receive_before(std::chrono::steady_clock::time_point deadline);

  UniqueFd socket_;
  uint16_t port_ = 0;
};

}  // namespace peers
