// Lookups, release and the framed read of the TCP and TLS connection tables.
#include "transport/connection_table.h"

#include <openssl/err.h>
#include <strings.h>

#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Manages the fixed slots of a connection table and turns each connection's byte stream into whole
// messages. A slot is in use exactly while its socket is valid. read_framed first takes complete
// messages out of the framing and only then receives more bytes, which append_received adds while
// setting the clocks that the time bounds read. Messages collect in the caller's vector until
// deliver hands them on without the lock. A read that stops at its message limit sets the backlog
// flag, so that a later pass returns to bytes already taken off the socket.
constexpr size_t kReadSize = 4000;

}  // namespace

int find_connection(const connection_table& table, const char* host, int port) {
  if (host == nullptr) return -1;
  for (int index = 0; index < kConnectionCount; ++index) {
    const stream_connection& connection = table[index];
    if (connection.socket.valid() && connection.remote_port == port && strcasecmp(connection.remote_address, host) == 0)
      return index;
  }
  return -1;
}

int find_connection_by_socket(const connection_table& table, int socket) {
  // Turned away here because the loop below does not test whether an entry is in use.
  if (socket <= 0) return -1;
  for (int index = 0; index < kConnectionCount; ++index)
    if (table[index].socket.get() == socket) return index;
  return -1;
}

int free_connection(const connection_table& table) {
  for (int index = 0; index < kConnectionCount; ++index)
    if (!table[index].socket.valid()) return index;
  return -1;
}

void release_connection(stream_connection& connection) {
  if (connection.ssl != nullptr) {
    // Needs the socket still open, as it sends the TLS closing alert over it. It is called once
    // and the peer's answer is not awaited.
    SSL_shutdown(connection.ssl);
    // A failed shutdown must not be read as the next connection's error.
    ERR_clear_error();
    SSL_free(connection.ssl);
  }
  if (connection.context != nullptr) SSL_CTX_free(connection.context);
  connection.socket.reset();
  connection.remote_address[0] = '\0';
  connection.remote_port = 0;
  // Cleared so that releasing an entry twice, or a free one as release_all_connections does, frees
  // nothing again.
  connection.ssl = nullptr;
  connection.context = nullptr;
  connection.state = 0;
  connection.framing.clear();
  connection.accepted = false;
  connection.backlog = false;
}

void release_all_connections(connection_table& table) {
  for (stream_connection& connection : table) release_connection(connection);
}

void add_connections(const connection_table& table, poll_set& set) {
  for (const stream_connection& connection : table)
    if (connection.socket.valid()) set.push_back(pollfd{connection.socket.get(), POLLIN, 0});
}

void start_connection(stream_connection& connection, bool accepted) {
  connection.accepted = accepted;
  connection.last_traffic = std::chrono::steady_clock::now();
  connection.backlog = false;
}

void note_sent(stream_connection& connection) { connection.last_traffic = std::chrono::steady_clock::now(); }

namespace {

// drained means more bytes are needed, full that the room is used up and more messages may wait,
// broken that the stream can no longer be split into messages.
enum class take_result { drained, full, broken };

// Moves up to `room` complete messages out of the connection's framing.
take_result take_messages(stream_connection& connection, const char* label, std::vector<received_message>& out,
                          size_t room) {
  std::string text;
  for (; room > 0; --room) {
    stream_framing::next_result result = connection.framing.next(text);
    if (result == stream_framing::next_result::incomplete) return take_result::drained;
    if (result == stream_framing::next_result::broken) {
      SIPUA_TRACE(trace_error, "%s peer %s:%i broke the message framing - close it\n", label, connection.remote_address,
                  connection.remote_port);
      return take_result::broken;
    }
    SIPUA_TRACE(trace_info, "Received %s message: \n%s\n", label, text.c_str());
    // Host and port are copied, so the message stays usable after the connection's entry is
    // released.
    out.push_back({std::move(text), connection.socket.get(), connection.remote_address, connection.remote_port});
  }
  // Also reached when the last permitted message emptied the framing: 16 waiting messages with
  // room for 16 give full, and the next read finds nothing and clears the backlog.
  return take_result::full;
}

bool append_received(stream_connection& connection, const char* data, size_t length, const char* label) {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  // Tested before the append, since afterwards the pending count no longer shows whether these
  // bytes begin a message.
  if (connection.framing.pending() == 0) connection.message_started = now;
  connection.last_traffic = now;
  if (connection.framing.append(data, length)) return true;
  SIPUA_TRACE(trace_error, "%s peer %s:%i sent more than %i bytes without a complete message - close it\n", label,
              connection.remote_address, connection.remote_port, static_cast<int>(stream_framing::kLimit));
  return false;
}

}  // namespace

bool read_framed(stream_connection& connection, const char* label, stream_receive receive,
                 std::vector<received_message>& out) {
  char buffer[kReadSize];
  // One allowance for the whole call, however many receives it takes: 5 messages from the first
  // bytes leave room for 11.
  size_t room = kMessagesPerRead;
  for (;;) {
    size_t before = out.size();
    take_result taken = take_messages(connection, label, out, room);
    // Messages taken before the break stay in `out`, so the caller still has them when it closes
    // the connection.
    if (taken == take_result::broken) return false;
    room -= out.size() - before;
    // What is left of a message that completed starts the next one now.
    if (out.size() > before && connection.framing.pending() > 0)
      connection.message_started = std::chrono::steady_clock::now();
    connection.backlog = taken == take_result::full;
    // Returning before the receive leaves further bytes in the socket, which is what slows the
    // peer down.
    if (connection.backlog) return true;
    int received = receive(connection, buffer, sizeof buffer);
    if (received == 0) return true;
    if (received < 0 || !append_received(connection, buffer, static_cast<size_t>(received), label)) return false;
  }
}

bool any_backlog(const connection_table& table) {
  for (const stream_connection& connection : table)
    if (connection.socket.valid() && connection.backlog) return true;
  return false;
}

void deliver(std::vector<received_message>& messages) {
  for (received_message& message : messages)
    _sipua_handle_incoming_message(message.text.data(), message.text.size(), message.socket, message.host.c_str(),
                                   message.port);
  // Emptied so that the same vector can serve the next pass without delivering a message twice.
  messages.clear();
}

}  // namespace sipua
