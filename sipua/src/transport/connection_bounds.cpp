// Share per address, idle and unfinished-message bounds of the stream connection tables.
#include "transport/connection_bounds.h"

#include <strings.h>

#include "core/sipua_internal.h"
#include "transport/socket_setup.h"

namespace sipua {

namespace {

using clock = std::chrono::steady_clock;

bool idle_too_long(const stream_connection& connection, clock::time_point now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // Connections the stack opened itself have no idle limit. Sent messages count as traffic too,
  // through note_sent.
  return connection.accepted && now - connection.last_traffic > std::chrono::milliseconds(sipua_ctx.stream_idle_time);
}

bool message_too_slow(const stream_connection& connection, clock::time_point now)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // message_started is meaningful only while bytes are pending; otherwise it is left over from an
  // earlier message. Further bytes of the same message do not renew it, so a slow trickle still
  // runs out of time. This bound also holds for connections the stack opened.
  return connection.framing.pending() > 0 &&
         now - connection.message_started > std::chrono::milliseconds(sipua_ctx.stream_message_time);
}

bool address_has_room(const connection_table& table, const char* address) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int held = 0;
  for (const stream_connection& connection : table)
    if (connection.socket.valid() && connection.accepted && strcasecmp(connection.remote_address, address) == 0) ++held;
  // With a share of 10, an address holding 9 accepted connections gets one more and one holding 10
  // is refused. An entry not yet marked accepted does not count, even with its address written.
  return held < sipua_ctx.stream_share_per_address;
}

}  // namespace

bool admit_peer(connection_table& table, stream_connection& entry, const sockaddr_storage& peer, socklen_t length,
                const char* label, bool& named) {
  // Must run before the share check, which compares this text with the other entries' addresses.
  named = numeric_address(peer, length, entry.remote_address, sizeof entry.remote_address, &entry.remote_port);
  if (address_has_room(table, entry.remote_address)) return true;
  SIPUA_TRACE(trace_error, "%s peer %s holds its share of the connection table - new connection closed\n", label,
              entry.remote_address);
  // Comes after the trace, because releasing clears the address the trace prints.
  release_connection(entry);
  return false;
}

bool close_stale_connections(connection_table& table, const char* label) {
  clock::time_point now = clock::now();
  bool open = false;
  for (stream_connection& connection : table) {
    if (!connection.socket.valid()) continue;
    if (idle_too_long(connection, now)) {
      SIPUA_TRACE(trace_info, "%s peer %s:%i silent too long - close it\n", label, connection.remote_address,
                  connection.remote_port);
      release_connection(connection);
    } else if (message_too_slow(connection, now)) {
      SIPUA_TRACE(trace_error, "%s peer %s:%i did not finish its message in time - close it\n", label,
                  connection.remote_address, connection.remote_port);
      release_connection(connection);
    } else {
      // Only entries that pass both bounds count, so a pass that closes the last connection
      // returns false.
      open = true;
    }
  }
  return open;
}

}  // namespace sipua
