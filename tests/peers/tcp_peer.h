#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "peers/unique_fd.h"

namespace peers {

// One TCP connection on 127.0.0.1 that a test drives by hand: it writes bytes as it chooses and collects what
// arrives. Throws std::system_error when the connect fails.
class TcpPeer {
 public:
  // Connects to 127.0.0.1:port.
  explicit TcpPeer(uint16_t port);
  // Takes over an accepted connection.
  explicit TcpPeer(UniqueFd connection);

  uint16_t local_port() const;
  // The address the other end connects from.
  std::string remote_host() const;

  // Writes all bytes; false on an error.
  bool send(std::string_view bytes);

  // Reads until `text` has arrived (everything read so far is kept); true when it did within `timeout`.
  bool receive_until(std::string_view text, std::chrono::milliseconds timeout);
  // True when the other side closed the connection within `timeout` (what arrives before is kept).
  bool closed_within(std::chrono::milliseconds timeout);

  const std::string& received() const { return received_; }
  // How many times the text occurs in what arrived.
  int count(std::string_view text) const;

 private:
  // false on end of stream or error; true after data or a timeout.
  bool read_some(std::chrono::steady_clock::time_point deadline);

  UniqueFd socket_;
  std::string received_;
  bool closed_ = false;
};

// A listening TCP socket on 127.0.0.1 (port 0: any free port).
class TcpListener {
 public:
  explicit TcpListener(uint16_t port = 0);
  uint16_t port() const { return port_; }
  // The next connection, or nullopt when none comes within `timeout`.
  std::optional<TcpPeer> accept(std::chrono::milliseconds timeout);

 private:
  UniqueFd socket_;
  uint16_t port_ = 0;
};

}  // namespace peers
