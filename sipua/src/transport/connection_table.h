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
  bool accepted = false;  // the peer connected to us
  std::chrono::steady_clock::time_point last_traffic{};
  std::chrono::steady_clock::time_point message_started{};  // first byte of the unfinished message, if any
  bool backlog = false;  // complete messages may wait in the framing: read again before more bytes come
};

constexpr int kConnectionCount = 200;
// A connection's read stops after this many messages until the worker has handled them, so a pipelining peer
// is held back by TCP's own flow control instead of growing our memory.
constexpr size_t kMessagesPerRead = 16;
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

// Takes a new entry into use at its accept or connect: its traffic clock starts now.
void start_connection(stream_connection& connection, bool accepted);
// Counts a message sent on the connection as traffic.
void note_sent(stream_connection& connection);

// One receive into the buffer: the bytes read, 0 when nothing more waits now, -1 when the connection ended or
// failed (the receive traced why).
using stream_receive = int (*)(stream_connection& connection, char* buffer, size_t size);

// Reads and frames the connection's bytes until nothing more waits or kMessagesPerRead messages went to `out`
// (the connection then has a backlog). False when it ended, overflowed its buffer or broke the framing: the caller
// closes it.
bool read_framed(stream_connection& connection, const char* label, stream_receive receive,
                 std::vector<received_message>& out);

// True when some entry has a backlog.
bool any_backlog(const connection_table& table);

// Hands each message to the incoming-message handler. Must be called without the lock (the handler takes it).
void deliver(std::vector<received_message>& messages);

}  // namespace sipua
