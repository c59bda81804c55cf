// The TCP transport: a listening socket and up to 200 connections, messages framed by Content-Length.
#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"
#include "core/sipua_internal.h"
#include "transaction/finished_answers.h"
#include "transport/connection_bounds.h"
#include "transport/connection_table.h"
#include "transport/masquerade.h"
#include "transport/socket_setup.h"
#include "transport/stream_socket.h"
#include "transport/transport.h"
#include "transport/wire_text.h"

namespace sipua {

namespace {

// Carries SIP over TCP with one listening socket and a table of connections, accepted and own.
// tcp_tl_set_fdset lists the descriptors to poll, and tcp_tl_read_message takes the results,
// accepts and reads under the global lock and delivers the messages after releasing it.
// tcp_tl_send_message, called with the lock held, prefers the socket it is given, then a known
// connection to the destination, then a new one. Until tcp_tl_open has succeeded, polling and
// reading do nothing.
tvx::UniqueFd tcp_socket;
sockaddr_storage ai_addr{};
masquerade_texts tcp_masquerade;
connection_table tcp_socket_tab;

// Puts the transport back into its unopened state, with the listening socket closed and the
// connections released. The port in tl_tcp is kept, so a later open asks for it again.
int tcp_tl_init() {
  tcp_socket.reset();
  ai_addr = sockaddr_storage{};
  tcp_masquerade.clear();
  release_all_connections(tcp_socket_tab);
  return 0;
}

int tcp_tl_free() { return tcp_tl_init(); }

int tcp_tl_open() {
  // A negative port becomes the SIP default, while 0 is left for the system to choose. That is why
  // set_port comes after opening, when tl_tcp.port holds the real number.
  if (tl_tcp.port < 0) tl_tcp.port = 5060;
  tcp_socket.reset(open_listening_socket(tl_tcp, ai_addr));
  if (!tcp_socket.valid()) return -1;
  tcp_masquerade.set_port(tl_tcp.port);
  return 0;
}

int tcp_tl_set_fdset(poll_set& set) {
  if (!tcp_socket.valid()) return -1;
  set.push_back(pollfd{tcp_socket.get(), POLLIN, 0});
  add_connections(tcp_socket_tab, set);
  return 0;
}

// Under the lock. A peer arriving while all entries are in use, or from an address that holds its share of them,
// is closed: the connections already working are never dropped for it.
void accept_connection() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sockaddr_storage peer{};
  // accept reads this as the size of the buffer and replaces it with the length of the peer's
  // address.
  socklen_t peer_length = tl_tcp.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  int index = free_connection(tcp_socket_tab);
  if (index >= 0) SIPUA_TRACE(trace_info, "creating TCP socket at index: %i\n", index);
  // accept runs even when the table is full: a connection left in the queue would keep the
  // listening socket readable and make poll return at once, again and again. The guard closes the
  // socket on the returns below.
  tvx::UniqueFd owned = accept_stream(tcp_socket.get(), peer, peer_length);
  if (!owned.valid()) {
    SIPUA_TRACE(trace_error, "Error accepting TCP socket\n");
    return;
  }
  if (index < 0) {
    SIPUA_TRACE(trace_error, "TCP connection table full - new connection closed\n");
    return;
  }
  stream_connection& connection = tcp_socket_tab[index];
  bool named = false;
  if (!admit_peer(tcp_socket_tab, connection, peer, peer_length, "TCP", named)) return;
  // The socket moves into the entry after admit_peer has agreed; until then a refused peer's
  // socket is still in the guard and closes with it.
  connection.socket = std::move(owned);
  start_connection(connection, true);
  SIPUA_TRACE(trace_info, "New TCP connection accepted\n");
  if (named)
    SIPUA_TRACE(trace_info, "Message received from: %s:%i\n", connection.remote_address, connection.remote_port);
  else
    SIPUA_TRACE(trace_error, "Message received from: NULL:%i getnameinfo failure\n", connection.remote_port);
}

// Gives read_framed a count above 0 for bytes received, 0 when nothing is there for now and -1
// when the connection has to go. The peer's orderly close, for which recv returns 0, must
// therefore become -1.
int receive_tcp(stream_connection& connection, char* buffer, size_t size) {
  for (;;) {
    ssize_t received = recv(connection.socket.get(), buffer, size, 0);
    if (received > 0) return static_cast<int>(received);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (received == 0)
      SIPUA_TRACE(trace_info, "End of stream (read 0 byte from %s:%i)\n", connection.remote_address,
                  connection.remote_port);
    else
      SIPUA_TRACE(trace_error, "Could not read socket - close it\n");
    return -1;
  }
}

int tcp_tl_read_message(const poll_set& set) {
  if (!tcp_socket.valid()) return 0;
  std::vector<received_message> messages;
  if (sipua_lock() != 0) return 0;
  if (poll_set_ready(set, tcp_socket.get())) accept_connection();
  // A connection with a backlog is read even if poll did not report it, so what an earlier round
  // left over does not have to wait for new bytes.
  for (stream_connection& connection : tcp_socket_tab)
    if (connection.socket.valid() && (connection.backlog || poll_set_ready(set, connection.socket.get())) &&
        !read_framed(connection, "TCP", receive_tcp, messages))
      release_connection(connection);
  // Taken while the lock still guards the table; the wake-up itself can wait until after delivery.
  bool backlog = any_backlog(tcp_socket_tab);
  sipua_unlock();
  // Delivery runs after the unlock, so the messages are gathered first. Those already gathered go
  // out even if their connection was released above.
  deliver(messages);
  if (backlog) wake_for_backlog();
  return 0;
}

}  // namespace

// Returns a descriptor, not a table index, and -1 when no entry matches.
int _tcp_tl_find_socket(const char* host, int port) {
  int index = find_connection(tcp_socket_tab, host, port);
  return index >= 0 ? tcp_socket_tab[index].socket.get() : -1;
}

// The socket of a connection to host and port, new or reused; -1 on failure, -2 when the peer refused.
int _tcp_tl_connect_socket(const char* host, int port) {
  int index = free_connection(tcp_socket_tab);
  // A full table fails before a connect is tried. The chosen entry stays free during the connect,
  // because the lock is held and connect_stream cannot change the table.
  if (index < 0) return -1;
  stream_target target = connect_stream(tcp_socket_tab, host, port);
  if (target.existing >= 0) return tcp_socket_tab[target.existing].socket.get();
  if (!target.socket.valid()) return target.refused ? -2 : -1;
  stream_connection& connection = tcp_socket_tab[index];
  connection.socket = std::move(target.socket);
  // The numeric address is stored. A later send by host name that misses in _tcp_tl_find_socket
  // can therefore still find this connection in connect_stream, after resolving the name.
  copy_text(connection.remote_address, target.numeric_host);
  connection.remote_port = port;
  start_connection(connection, false);
  // The worker waits on the sockets it knew; it must hear this one too.
  __sipua_wakeup();
  return connection.socket.get();
}

namespace {

int tcp_tl_send_message(osip_transaction_t* transaction, osip_message_t* message, const char* host, int port,
                        int socket) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // A null host takes both host and port from the message, with 5060 where it names no port; a
  // given host goes with the port passed in.
  if (host == nullptr && !message_destination(message, 5060, &host, &port)) return -1;
  char* text = nullptr;
  size_t length = 0;
  // From here on this function owns the text, so the paths below set a result and run down to
  // osip_free instead of returning.
  if (serialise_for_wire(message, &text, &length) != 0) return -1;
  // The given socket counts while it is still in the table; its connection may have closed since
  // the request arrived, and then the destination decides.
  int sock = find_connection_by_socket(tcp_socket_tab, socket) >= 0 ? socket : -1;
  if (sock > 0) {
    SIPUA_TRACE(trace_info, "Message sent: \n%s (reusing REQUEST connection)\n", text);
  } else {
    sock = _tcp_tl_find_socket(host, port);
    if (sock <= 0) sock = _tcp_tl_connect_socket(host, port);
    SIPUA_TRACE(trace_info, "Message sent: \n%s (to dest=%s:%i)\n", text, host, port);
  }
  int result = 0;
  // The result 1 sets a refused connect apart from other failures, which give -1.
  if (sock == -2) {
    result = 1;
  } else if (sock <= 0) {
    result = -1;
  } else if (!write_all(sock, text, length)) {
    // Part of the message may be on the wire: the stream is no longer framed, so the connection goes.
    SIPUA_TRACE(trace_error, "TCP error: \n%s\n", strerror(errno));
    int index = find_connection_by_socket(tcp_socket_tab, sock);
    if (index >= 0) release_connection(tcp_socket_tab[index]);
    result = -1;
  } else {
    // The entry is looked up by descriptor, since sock may come from the caller, the search or a
    // new connect. The final answer is noted after the whole text went out, so a failed write is
    // not noted as sent.
    int index = find_connection_by_socket(tcp_socket_tab, sock);
    if (index >= 0) note_sent(tcp_socket_tab[index]);
    note_final_answer_on_stream(transaction, message);
  }
  osip_free(text);
  return result;
}

// Reports success without sending anything.
int tcp_tl_keepalive() { return 0; }

}  // namespace

bool _tcp_tl_close_stale_connections() { return close_stale_connections(tcp_socket_tab, "TCP"); }

// The last three functions are templates tied to this transport's own socket and masquerade texts,
// which lets the table hold them as plain functions without a context argument.
tl_transport tl_tcp = {1,
                       5060,
                       "TCP",
                       "0.0.0.0",
                       IPPROTO_TCP,
                       AF_INET,
                       0,
                       0,
                       tcp_tl_init,
                       tcp_tl_free,
                       tcp_tl_open,
                       tcp_tl_set_fdset,
                       tcp_tl_read_message,
                       tcp_tl_send_message,
                       tcp_tl_keepalive,
                       keep_socket<tcp_socket>,
                       masquerade_contact<tcp_masquerade>,
                       get_masquerade_contact<tcp_masquerade>};

}  // namespace sipua
