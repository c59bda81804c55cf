#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "peers/unique_fd.h"

namespace peers {

struct BaresipResponse {
  bool ok = false;
  std::string data;  // the command's printed output
};

// A client of baresip's ctrl_tcp module on 127.0.0.1: commands are answered by responses, and baresip also sends an
// event for each change of a call or an account (type "CALL_RINGING", "CALL_CLOSED", ...).
class BaresipControl {
 public:
  // Throws std::system_error when nothing listens on the port.
  explicit BaresipControl(uint16_t port);

  // Sends a menu command ("dial", "hangup", "quit", ...) and waits for its response; nullopt when none comes within
  // `timeout` or the connection ends.
  std::optional<BaresipResponse> command(std::string_view name, std::string_view params,
                                         std::chrono::milliseconds timeout);

  // The JSON text of the next event of `type`; earlier events of other types are dropped. Nullopt when none comes
  // within `timeout`.
  std::optional<std::string> wait_for_event(std::string_view type, std::chrono::milliseconds timeout);

 private:
  // The next message, event or response, or nullopt at the deadline or the end of the connection.
  std::optional<std::string> next_message(std::chrono::steady_clock::time_point deadline);

  UniqueFd socket_;
  std::string received_;
  std::deque<std::string> events_;  // events that arrived while a command waited
  int next_token_ = 1;
};

}  // namespace peers
