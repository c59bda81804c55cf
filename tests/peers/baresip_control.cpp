/*
 * Speaks baresip's control protocol over one loopback TCP connection: JSON requests go out as
 * netstrings, and responses and events come back mixed on the same stream. Both public calls read
 * through next_message, which keeps bytes not yet taken as a message in received_ for the next
 * call. Events that turn up while a command waits are queued in events_, and wait_for_event goes
 * through that queue before it reads the socket, so events are looked at in the order they
 * arrived.
 */
#include "peers/baresip_control.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "peers/json_member.h"
#include "peers/loopback.h"
#include "peers/netstring.h"

namespace peers {
namespace {

constexpr size_t kReadSize = 4096;

[[noreturn]] void throw_errno(const std::string& what) { throw std::system_error(errno, std::system_category(), what); }

UniqueFd connect_loopback(uint16_t port) {
  UniqueFd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd.valid()) throw_errno("socket");
  const auto address = loopback_address(port);
  if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw_errno("connect 127.0.0.1:" + std::to_string(port));
  }
  return socket_fd;
}

bool is_event(const std::string& message) { return json_member(message, "event") == "true"; }

// The cast rounds down, so less than a millisecond left counts as 0. A passed deadline is also
// given as 0, because a negative timeout would make poll wait without limit.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

BaresipControl::BaresipControl(uint16_t port) : socket_(connect_loopback(port)) {}

std::optional<BaresipResponse> BaresipControl::command(std::string_view name, std::string_view params,
                                                       std::chrono::milliseconds timeout) {
  // A new token for each command keeps a late response apart: if command "1" timed out, command
  // "2" reads past the answer to "1" and waits on.
  const auto token = std::to_string(next_token_++);
  const auto request = "{\"command\":" + json_quote(name) + ",\"params\":" + json_quote(params) +
                       ",\"token\":" + json_quote(token) + "}";
  const auto frame = netstring(request);
  // MSG_NOSIGNAL turns a closed connection into a failed send instead of a SIGPIPE that would end
  // the test process. A partial send counts as failure too.
  if (::send(socket_.get(), frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (auto message = next_message(deadline)) {
    if (is_event(*message)) {
      events_.push_back(std::move(*message));
    } else if (json_member(*message, "token") == token) {
      return BaresipResponse{json_member(*message, "ok") == "true", json_member(*message, "data").value_or("")};
    }
  }
  return std::nullopt;
}

std::optional<std::string> BaresipControl::wait_for_event(std::string_view type, std::chrono::milliseconds timeout) {
  while (!events_.empty()) {
    auto event = std::move(events_.front());
    events_.pop_front();
    if (json_member(event, "type") == type) return event;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (auto message = next_message(deadline)) {
    // A response read here is dropped: the command it belongs to has already given up.
    if (is_event(*message) && json_member(*message, "type") == type) return message;
  }
  return std::nullopt;
}

std::optional<std::string> BaresipControl::next_message(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // One recv can bring several messages, so the buffer is tried before poll; otherwise the call
    // could wait for bytes it already holds.
    if (auto message = take_netstring(received_)) return message;
    pollfd readable{socket_.get(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, remaining_ms(deadline));
    // The retry computes the remaining time again, so signals don't extend the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[kReadSize];
    const ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    received_.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace peers
