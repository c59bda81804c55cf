// Non-blocking connects with a time bound, accepts and whole writes for the stream transports.
#include "transport/stream_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "address/listening_address.h"
#include "common/unique_fd.h"
#include "core/sipua_internal.h"
#include "transport/socket_setup.h"
#include "transport/transport.h"
#include "transport/wire_text.h"

namespace sipua {

namespace {

using clock = std::chrono::steady_clock;

// Connects, accepts and writes on non-blocking sockets, with poll deadlines in place of blocking
// calls. connect_stream resolves a host and goes through its addresses: a table entry that already
// reaches one ends the search, else connect_one opens a socket, binds its source and waits in
// connect_bounded. The waits run through wait_socket on the steady clock, so a change of the
// system time does not stretch them. Connecting needs the global lock, which stays held during the
// wait.
bool make_non_blocking(int socket) {
  int flags = fcntl(socket, F_GETFL, 0);
  return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A passed deadline must give 0, since poll takes a negative timeout as waiting for ever. A rest
// below one millisecond also becomes 0.
int remaining_ms(clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// 0 connected, else the errno of the failure (ETIMEDOUT when the bound passed).
int connect_bounded(int sock, const addrinfo* address) {
  if (connect(sock, address->ai_addr, address->ai_addrlen) == 0) return 0;
  // EINPROGRESS is the normal answer of a non-blocking connect. The socket turns writable when the
  // attempt ends, well or badly, and SO_ERROR then tells which.
  if (errno != EINPROGRESS) return errno;
  if (!wait_socket(sock, true, clock::now() + kConnectBound)) return ETIMEDOUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// A stack given one listening address connects from it too: peers then reach us where Via and Contact say.
// True when bound, or when there is no such address of the family (the system chooses the source).
bool bind_to_listening_address(int sock, int family) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sockaddr_storage local{};
  socklen_t length = 0;
  if (!given_listening_address(family, local, length)) return true;
  return bind(sock, reinterpret_cast<sockaddr*>(&local), length) == 0;
}

// A connected socket to this address, or none after tracing why not.
tvx::UniqueFd connect_one(const addrinfo* address, const char* host, bool* refused)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  tvx::UniqueFd owned(socket(address->ai_family, address->ai_socktype, address->ai_protocol));
  const int sock = owned.get();
  if (sock < 0) {
    SIPUA_TRACE(trace_error, "sipua: Cannot create socket %s!\n", strerror(errno));
    return {};
  }
  // Non-blocking mode has to be set before connect, which could otherwise hold the thread far
  // beyond kConnectBound.
  if ((address->ai_family == AF_INET6 && setsockopt_ipv6only(sock) != 0) || !make_non_blocking(sock)) {
    SIPUA_TRACE(trace_error, "sipua: Cannot set socket option %s!\n", strerror(errno));
    return {};
  }
  // The source must be bound before connect, which would otherwise settle on one the system
  // chooses.
  if (!bind_to_listening_address(sock, address->ai_family)) {
    SIPUA_TRACE(trace_error, "sipua: Cannot bind socket node:%s family:%d %s\n", sipua_ctx.fixed.transport->interface,
                address->ai_family, strerror(errno));
    return {};
  }
  int error = connect_bounded(sock, address);
  if (error != 0) {
    // Kept apart from other failures because _tcp_tl_connect_socket returns -2 for it. It stays
    // set when a later address fails in another way.
    if (error == ECONNREFUSED) *refused = true;
    SIPUA_TRACE(trace_error, "sipua: Cannot bind socket node:%s family:%d %s\n", host, address->ai_family,
                strerror(error));
    return {};
  }
  return owned;
}

}  // namespace

bool wait_socket(int socket, bool for_write, clock::time_point deadline) {
  // After a signal poll starts again with the time that is left, so signals do not lengthen the
  // wait. Errors and hang-ups count as ready too; the caller's next call on the socket reports
  // them.
  for (;;) {
    pollfd entry{socket, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    int ready = poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

stream_target connect_stream(const connection_table& table, const char* host, int port) {
  stream_target target;
  copy_text(target.numeric_host, host);
  addrinfo* addresses = nullptr;
  if (sipua_get_addrinfo(&addresses, host, port, IPPROTO_TCP) != 0) return target;
  // kConnectBound applies to one address at a time: a host with two silent addresses can take 2 x
  // 3000 = 6000 ms.
  for (addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    if (address->ai_protocol != 0 && address->ai_protocol != IPPROTO_TCP) {
      SIPUA_TRACE(trace_info, "sipua: Skipping protocol %d\n", address->ai_protocol);
      continue;
    }
    char numeric[INET6_ADDRSTRLEN] = "";
    numeric_destination(address, numeric, sizeof numeric);
    // Connections made here are stored under their numeric address, so this finds one that a
    // search by host name misses.
    target.existing = find_connection(table, numeric, port);
    if (target.existing >= 0) break;
    SIPUA_TRACE(trace_info, "New binding with %s\n", numeric);
    target.socket = connect_one(address, host, &target.refused);
    if (target.socket.valid()) {
      copy_text(target.numeric_host, numeric);
      break;
    }
  }
  freeaddrinfo(addresses);
  return target;
}

tvx::UniqueFd accept_stream(int listening, sockaddr_storage& peer, socklen_t& peer_length) {
  tvx::UniqueFd owned(accept(listening, reinterpret_cast<sockaddr*>(&peer), &peer_length));
  // On Linux an accepted socket does not inherit O_NONBLOCK from the listening one. If setting it
  // fails, the guard closes the connection.
  if (!owned.valid() || !make_non_blocking(owned.get())) return {};
  return owned;
}

bool write_all(int socket, const char* data, size_t length) {
  // One deadline covers the whole text, so slow progress does not renew it.
  clock::time_point deadline = clock::now() + kWriteBound;
  while (length > 0) {
    ssize_t written = send(socket, data, length, MSG_NOSIGNAL);
    // send may take a part: if 600 of 1000 bytes went out, the next round sends 400 from data +
    // 600.
    if (written > 0) {
      data += written;
      length -= static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_socket(socket, true, deadline)) continue;
    return false;
  }
  return true;
}

}  // namespace sipua
