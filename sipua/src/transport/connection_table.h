// The table of open TCP or TLS connections: one per transport, 200 entries.
//
// Entries are added and cleared only while holding the stack's global lock; the read passes take the lock
// around their reads and changes and hand the messages over after releasing it.
#pragma once

#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "transport/stream_framing.h"
#include "transport/transport.h"

namespace sipua {

struct stream_connection {
  tvx::UniqueFd socket;  // not valid when the entry is free
  char remote_address[65] = "";
  int remote_port = 0;
  SSL* ssl = nullptr;          // TLS: the connection's state, owned by the entry
  SSL_CTX* context = nullptr;  // TLS: the client context of an outgoing connection, owned by the entry
  int state = 0;               // TLS: 2 accepted, handshake going on; 3 established
  std::chrono::steady_clock::time_point handshake_deadline{};
  stream_framing framing;
};

constexpr int kConnectionCount = 200;
using connection_table = std::array<stream_connection, kConnectionCount>;

// A complete message read from a connection, with where it came from.
struct received_message {
  std::string text;
  int socket;
  std::string host;
  int port;
};

// Index of the first entry in use whose remote address equals the host (ignoring case) and whose port equals the
// port; -1 when none.
int find_connection(const connection_table& table, const char* host, int port);
// Index of the entry holding the socket; -1 when none.
int find_connection_by_socket(const connection_table& table, int socket);
// Index of the first free entry; -1 when all are in use.
int free_connection(const connection_table& table);

// Shuts the TLS state down (without waiting for the peer), frees it and its context, closes the socket, clears.
void release_connection(stream_connection& connection);
void release_all_connections(connection_table& table);

// Adds every open connection's socket to the read set.
void add_connections(const connection_table& table, poll_set& set);

// Frames received bytes; the complete messages go to `out`. False when the peer overflowed the connection's
// buffer or broke the framing: the caller closes the connection.
bool frame_received(stream_connection& connection, const char* data, size_t length, const char* label,
                    std::vector<received_message>& out);

// Hands each message to the incoming-message handler. Must be called without the lock (the handler takes it).
void deliver(std::vector<received_message>& messages);

}  // namespace sipua
