// Lookups, release and the framed read of the TCP and TLS connection tables.
#include "transport/connection_table.h"

#include <strings.h>

#include "core/sipua_internal.h"

namespace sipua {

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
    SSL_shutdown(connection.ssl);
    SSL_free(connection.ssl);
  }
  if (connection.context != nullptr) SSL_CTX_free(connection.context);
  connection.socket.reset();
  connection.remote_address[0] = '\0';
  connection.remote_port = 0;
  connection.ssl = nullptr;
  connection.context = nullptr;
  connection.state = 0;
  connection.framing.clear();
}

void release_all_connections(connection_table& table) {
  for (stream_connection& connection : table) release_connection(connection);
}

void add_connections(const connection_table& table, poll_set& set) {
  for (const stream_connection& connection : table)
    if (connection.socket.valid()) set.push_back(pollfd{connection.socket.get(), POLLIN, 0});
}

bool frame_received(stream_connection& connection, const char* data, size_t length, const char* label,
                    std::vector<received_message>& out) {
  if (!connection.framing.append(data, length)) {
    SIPUA_TRACE(trace_error, "%s peer %s:%i sent more than %i bytes without a complete message - close it\n", label,
                connection.remote_address, connection.remote_port, static_cast<int>(stream_framing::kLimit));
    return false;
  }
  std::string text;
  for (;;) {
    stream_framing::next_result result = connection.framing.next(text);
    if (result == stream_framing::next_result::incomplete) return true;
    if (result == stream_framing::next_result::broken) {
      SIPUA_TRACE(trace_error, "%s peer %s:%i broke the message framing - close it\n", label, connection.remote_address,
                  connection.remote_port);
      return false;
    }
    SIPUA_TRACE(trace_info, "Received %s message: \n%s\n", label, text.c_str());
    out.push_back({std::move(text), connection.socket.get(), connection.remote_address, connection.remote_port});
  }
}

void deliver(std::vector<received_message>& messages) {
  for (received_message& message : messages)
    _sipua_handle_incoming_message(message.text.data(), message.text.size(), message.socket, message.host.c_str(),
                                   message.port);
  messages.clear();
}

}  // namespace sipua
