// Socket steps of the TCP and TLS transports: bounded connects, whole writes and accepts.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>

#include "common/unique_fd.h"
#include "core/lock.h"
#include "transport/connection_table.h"

namespace sipua {

// How long a connect (and a TLS handshake) may hold the sending thread, which holds the global lock.
constexpr std::chrono::milliseconds kConnectBound{3000};
// How long a write may wait for room on a connection.
constexpr std::chrono::milliseconds kWriteBound{3000};

struct stream_target {
  tvx::UniqueFd socket;  // a new connected, non-blocking socket, or not valid
  int existing = -1;     // index of an entry that already connects to the resolved address, or -1
  bool refused = false;
  char numeric_host[65] = "";  // the resolved address, or the host as given when none was formatted
};

// Resolves host and port for TCP and connects to the first address that answers within kConnectBound, or finds
// the entry of the table that already connects to a resolved address.
stream_target connect_stream(const connection_table& table, const char* host, int port)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Accepts one connection on the listening socket, non-blocking; not valid on failure. Peer address in `peer`.
tvx::UniqueFd accept_stream(int listening, sockaddr_storage& peer, socklen_t& peer_length);

// Writes every byte, waiting for room at most kWriteBound; false on an error or when the time is up.
// Sends with MSG_NOSIGNAL: a peer that went away is an error, not a signal.
bool write_all(int socket, const char* data, size_t length);

// Waits until the socket can be read (or written) or the deadline passes; false when it passed or poll failed.
bool wait_socket(int socket, bool for_write, std::chrono::steady_clock::time_point deadline);

}  // namespace sipua
