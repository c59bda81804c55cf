/*
 * Gives tests a raw TCP connection and a listener that hands out such connections. Both waiting
 * calls of a connection go through one read step, which appends to a single buffer and notes when
 * the stream ends. Nothing is taken out of that buffer, so searches and counts cover everything
 * read so far. Data is read only during those waits; there is no background thread.
 */
#include "peers/tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "peers/loopback.h"

namespace peers {
namespace {

using clock = std::chrono::steady_clock;

// Reads errno, so it must directly follow the call that failed.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Rounds down: with 0.4 ms left it gives 0, and the callers' loops then poll without waiting until
// the deadline has passed. Never negative, which poll would take as no limit.
int wait_ms(clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TcpPeer::TcpPeer(uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (!socket_.valid()) fail("socket");
  sockaddr_in address = loopback_address(port);
  if (connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
}

TcpPeer::TcpPeer(UniqueFd connection) : socket_(std::move(connection)) {}

uint16_t TcpPeer::local_port() const { return bound_port(socket_.get()); }

std::string TcpPeer::remote_host() const { return peer_host(socket_.get()); }

// The kernel may take only part of the bytes, so the rest is sent in further turns. MSG_NOSIGNAL
// turns a write to a closed connection into an error instead of a SIGPIPE that would end the test
// program.
bool TcpPeer::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Does at most one read. A poll that times out or fails leaves closed_ alone; an end of stream or
// a failed recv sets it for good.
bool TcpPeer::read_some(clock::time_point deadline) {
  pollfd entry{socket_.get(), POLLIN, 0};
  if (poll(&entry, 1, wait_ms(deadline)) <= 0) return true;
  char buffer[8192];
  ssize_t received = recv(socket_.get(), buffer, sizeof buffer, 0);
  if (received <= 0) {
    closed_ = true;
    return false;
  }
  received_.append(buffer, static_cast<size_t>(received));
  return true;
}

// Searches the whole buffer each turn, so text split over two reads is found, and text that came
// earlier succeeds without reading.
bool TcpPeer::receive_until(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  while (received_.find(text) == std::string::npos && !closed_ && clock::now() < deadline) read_some(deadline);
  return received_.find(text) != std::string::npos;
}

bool TcpPeer::closed_within(std::chrono::milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  while (!closed_ && clock::now() < deadline) read_some(deadline);
  return closed_;
}

// Counts without overlap: "aa" occurs twice in "aaaa". The text must not be empty, as the search
// would then stay at one place.
int TcpPeer::count(std::string_view text) const {
  int found = 0;
  for (size_t at = received_.find(text); at != std::string::npos; at = received_.find(text, at + text.size())) ++found;
  return found;
}

TcpListener::TcpListener(uint16_t port) : socket_(bind_loopback(SOCK_STREAM, port)) {
  if (!socket_.valid()) fail("bind");
  // Up to the backlog, clients can connect before accept() is called, as the kernel completes the
  // handshake.
  if (listen(socket_.get(), 16) != 0) fail("listen");
  port_ = bound_port(socket_.get());
}

std::optional<TcpPeer> TcpListener::accept(std::chrono::milliseconds timeout) {
  pollfd entry{socket_.get(), POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  int connection = ::accept(socket_.get(), nullptr, nullptr);
  if (connection < 0) return std::nullopt;
  return TcpPeer(UniqueFd(connection));
}

}  // namespace peers
