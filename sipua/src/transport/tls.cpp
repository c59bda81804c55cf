// The TLS transport: SIP over TLS on TCP, up to 200 connections; accepted handshakes run step by step on the
// worker thread, own connections verify the server's certificate for the host they dialled.
#include <openssl/err.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"
#include "core/sipua_internal.h"
#include "transaction/finished_answers.h"
#include "transport/connection_bounds.h"
#include "transport/connection_table.h"
#include "transport/masquerade.h"
#include "transport/socket_setup.h"
#include "transport/stream_bio.h"
#include "transport/stream_socket.h"
#include "transport/tls_context.h"
#include "transport/transport.h"
#include "transport/wire_text.h"

namespace sipua {

namespace {

using clock = std::chrono::steady_clock;

// Carries SIP over TLS, with a handshake state in the connection entries. Accepted connections
// start in kStatePendingHandshake and advance a step at a time through serve_connection; own
// connections run the handshake and the server check to the end in _tls_tl_connect_socket while
// the global lock is held. Messages are read and sent in kStateEstablished alone. Connections are
// passed around as table indexes here, not as descriptors. OpenSSL's error queue is cleared before
// the handshake, read and write calls, since SSL_get_error afterwards looks at it.
tvx::UniqueFd tls_socket;
sockaddr_storage ai_addr{};
masquerade_texts tls_masquerade;
// Holds the server side and is null until tls_tl_open finds a server certificate; while it is
// null, accept_connection turns peers away.
SSL_CTX* ssl_ctx = nullptr;
SSL_CTX* client_ctx = nullptr;
connection_table tls_socket_tab;

constexpr int kStatePendingHandshake = 2;
constexpr int kStateEstablished = 3;
constexpr int kTlsPort = 5061;
// A peer that connects and never finishes its handshake gives its entry back after this long.
constexpr std::chrono::seconds kAcceptHandshakeBound{10};

// Drops the context pointers without freeing them, so contexts in use have to be freed first, as
// tls_tl_free does before it ends here.
int tls_tl_init() {
  tls_socket.reset();
  ai_addr = sockaddr_storage{};
  tls_masquerade.clear();
  ssl_ctx = nullptr;
  client_ctx = nullptr;
  release_all_connections(tls_socket_tab);
  return 0;
}

int tls_tl_free() {
  // SSL_CTX_free accepts null. Connections may still be open at this point: an SSL holds its own
  // reference to its context, which lives on until that SSL is freed.
  SSL_CTX_free(ssl_ctx);
  SSL_CTX_free(client_ctx);
  release_all_connections(tls_socket_tab);
  clear_tls_params();
  return tls_tl_init();
}

int tls_tl_open() {
  // A negative port becomes 5061, while 0 lets the system choose; the masquerade port is set after
  // opening to get the real number.
  if (tl_tls.port < 0) tl_tls.port = kTlsPort;
  const sipua_tls_ctx& params = stored_tls_params();
  // Without a server certificate the transport still opens and can make connections of its own,
  // but accepts none.
  if (params.server_cert[0] != '\0')
    ssl_ctx = initialize_server_ctx(params.server_key, params.server_cert, params.server_passwd, IPPROTO_TCP);
  client_ctx = initialize_client_ctx(params.client_key, params.client_cert, params.client_passwd, IPPROTO_TCP);
  tls_socket.reset(open_listening_socket(tl_tls, ai_addr));
  if (!tls_socket.valid()) return -1;
  tls_masquerade.set_port(tl_tls.port);
  return 0;
}

int tls_tl_set_fdset(poll_set& set) {
  if (!tls_socket.valid()) return -1;
  set.push_back(pollfd{tls_socket.get(), POLLIN, 0});
  add_connections(tls_socket_tab, set);
  return 0;
}

// The SSL takes over the BIO for both directions and frees it once; the socket stays with its
// owner. On false the ssl still belongs to the caller.
bool attach_socket(SSL* ssl, int sock) {
  BIO* bio = new_stream_bio(sock);
  if (bio == nullptr) {
    SIPUA_TRACE(trace_error, "BIO_new_socket error\n");
    return false;
  }
  SSL_set_bio(ssl, bio, bio);
  return true;
}

// Under the lock. 0, or -1 when the connection is refused or cannot be set up. A newcomer to a full table, or from
// an address that holds its share of it, is closed: the connections already working are never dropped for it.
int accept_connection() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int index = free_connection(tls_socket_tab);
  if (index >= 0) SIPUA_TRACE(trace_info, "creating TLS socket at index: %i\n", index);
  sockaddr_storage peer{};
  socklen_t peer_length = tl_tls.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  // The peer is accepted even when the table is full or no server context exists. Left in the
  // queue, it would keep the listening socket readable and poll would return at once, round after
  // round.
  tvx::UniqueFd owned = accept_stream(tls_socket.get(), peer, peer_length);
  const int sock = owned.get();
  if (sock < 0) {
    SIPUA_TRACE(trace_error, "Error accepting TLS socket\n");
    return 0;
  }
  // A full table counts as 0, not as an error, so tls_tl_read_message goes on to serve the open
  // connections.
  if (index < 0) {
    SIPUA_TRACE(trace_error, "TLS connection table full - new connection closed\n");
    return 0;
  }
  if (ssl_ctx == nullptr) {
    SIPUA_TRACE(trace_error, "TLS connection rejected\n");
    return -1;
  }
  stream_connection& connection = tls_socket_tab[index];
  bool named = false;
  if (!admit_peer(tls_socket_tab, connection, peer, peer_length, "TLS", named)) return 0;
  SSL* ssl = SSL_new(ssl_ctx);
  if (ssl == nullptr || !attach_socket(ssl, sock)) {
    SIPUA_TRACE(trace_error, "Cannot create ssl connection context\n");
    // The entry does not own the ssl yet, so it is freed here; SSL_free accepts null. The socket
    // is still in the guard and closes on return.
    SSL_free(ssl);
    release_connection(connection);
    return -1;
  }
  // Sets the server role, which SSL_do_handshake needs later. No handshake step is taken here, so
  // a slow peer does not hold up the worker.
  SSL_set_accept_state(ssl);
  // Socket and ssl pass to the entry after the last step that can fail; from now on
  // release_connection has to end both.
  connection.socket = std::move(owned);
  connection.ssl = ssl;
  connection.state = kStatePendingHandshake;
  // A fixed point in time: a peer that sends its handshake in small pieces does not gain more than
  // the 10 seconds.
  connection.handshake_deadline = clock::now() + kAcceptHandshakeBound;
  start_connection(connection, true);
  if (named)
    SIPUA_TRACE(trace_info, "Message received from: %s:%i\n", connection.remote_address, connection.remote_port);
  else
    SIPUA_TRACE(trace_error, "Message received from: NULL:%i getnameinfo failure\n", connection.remote_port);
  return 0;
}

// One step of an accepted connection's handshake; false when it failed or ran out of time and was closed.
bool continue_handshake(stream_connection& connection) {
  // OpenSSL's error queue is per thread: another connection's failure left in it would be read as this one's.
  ERR_clear_error();
  int result = SSL_do_handshake(connection.ssl);
  // Success is checked before the deadline, so a handshake that completes in its last, late step
  // is still accepted.
  if (result == 1) {
    SIPUA_TRACE(trace_info, "New TLS connection accepted\n");
    connection.state = kStateEstablished;
    return true;
  }
  // Has to follow the handshake call directly, since it judges by the result, the error queue and
  // errno.
  int error = SSL_get_error(connection.ssl, result);
  bool waiting = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
  // A peer still waiting after 9 seconds is kept; at 10 seconds or later its next step closes it.
  if (waiting && clock::now() < connection.handshake_deadline) return true;
  if (waiting)
    SIPUA_TRACE(trace_error, "TLS handshake with %s:%i took too long - close it\n", connection.remote_address,
                connection.remote_port);
  else
    print_ssl_error(error);
  release_connection(connection);
  return false;
}

// Answers read_framed as receive_tcp does: a count above 0, 0 for nothing yet, -1 for a connection
// to release. 0 can come even after poll reported data, because a TLS record may arrive in parts
// and yields nothing until it is whole.
int receive_tls(stream_connection& connection, char* buffer, size_t size) {
  ERR_clear_error();
  int received = SSL_read(connection.ssl, buffer, static_cast<int>(size));
  if (received > 0) return received;
  int error = SSL_get_error(connection.ssl, received);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
  print_ssl_error(error);
  SIPUA_TRACE(trace_info, "TLS closed\n");
  return -1;
}

void serve_connection(stream_connection& connection, const poll_set& set, std::vector<received_message>& messages) {
  bool ready = poll_set_ready(set, connection.socket.get());
  // Once the deadline has passed, a step runs even without input, which lets continue_handshake
  // close a peer that has gone silent.
  if (connection.state == kStatePendingHandshake && (ready || clock::now() >= connection.handshake_deadline))
    if (!continue_handshake(connection)) return;
  // Not an else branch: a handshake finished just above goes straight on to reading. Its last
  // bytes may have come with the first message, which then sits in OpenSSL's buffer where poll
  // cannot see it.
  if (connection.state == kStateEstablished && (ready || connection.backlog) &&
      !read_framed(connection, "TLS", receive_tls, messages))
    release_connection(connection);
}

int tls_tl_read_message(const poll_set& set) {
  if (!tls_socket.valid()) return 0;
  std::vector<received_message> messages;
  if (sipua_lock() != 0) return 0;
  int result = 0;
  if (poll_set_ready(set, tls_socket.get())) result = accept_connection();
  if (result == 0)
    for (stream_connection& connection : tls_socket_tab)
      if (connection.socket.valid()) serve_connection(connection, set, messages);
  // Read before the unlock, as the table may change afterwards.
  bool backlog = any_backlog(tls_socket_tab);
  sipua_unlock();
  // Delivery takes place without the lock taken above; messages already gathered go out even if
  // their connection was released.
  deliver(messages);
  if (backlog) wake_for_backlog();
  return result;
}

// Runs the client handshake within kConnectBound; false after tracing the failure.
bool client_handshake(SSL* ssl, int sock) {
  // This time starts after the TCP connect, which has a bound of its own. For a host with one
  // address the two can hold the lock for 3 + 3 = 6 seconds, name resolution not counted.
  clock::time_point deadline = clock::now() + kConnectBound;
  for (;;) {
    ERR_clear_error();
    int result = SSL_connect(ssl);
    if (result == 1) return true;
    int error = SSL_get_error(ssl, result);
    bool want_write = error == SSL_ERROR_WANT_WRITE;
    // OpenSSL may need to read or to write at any step, so the wait follows the direction it
    // names; waiting for the other one could last until the deadline. A deadline that passes ends
    // in the error path below.
    if ((error == SSL_ERROR_WANT_READ || want_write) && wait_socket(sock, want_write, deadline)) continue;
    print_ssl_error(error);
    SIPUA_TRACE(trace_error, "SSL_connect error\n");
    return false;
  }
}

}  // namespace

// Returns a table index, or a negative number when no entry matches. The entry may still be in its
// handshake, so the caller has to check its state.
int _tls_tl_find_socket(const char* host, int port) { return find_connection(tls_socket_tab, host, port); }

int _tls_tl_connect_socket(const char* host, int port) {
  int index = free_connection(tls_socket_tab);
  if (index < 0) return -1;
  stream_target target = connect_stream(tls_socket_tab, host, port);
  // A connection still in its handshake is neither waited for nor doubled by a second one: the
  // call fails and a later send can use it.
  if (target.existing >= 0) return tls_socket_tab[target.existing].state == kStateEstablished ? target.existing : -1;
  if (!target.socket.valid()) return -1;
  stream_connection& connection = tls_socket_tab[index];
  // The entry takes the socket at once, so release_connection cleans up after the failures below.
  connection.socket = std::move(target.socket);
  const sipua_tls_ctx& params = stored_tls_params();
  // The context is made from the parameters stored at this moment and kept in the entry beside its
  // SSL.
  connection.context = initialize_client_ctx(params.client_key, params.client_cert, params.client_passwd, IPPROTO_TCP);
  // Relies on a free entry having a null ssl: without a context it stays null, and the next check
  // catches both failures.
  if (connection.context != nullptr) connection.ssl = SSL_new(connection.context);
  if (connection.ssl == nullptr || !attach_socket(connection.ssl, connection.socket.get())) {
    SIPUA_TRACE(trace_error, "SSL_new error\n");
    release_connection(connection);
    return -1;
  }
  // Must come before the handshake, in which OpenSSL examines the certificate. It takes the host
  // as dialled, since that is what the certificate has to match, not the address it resolved to.
  expect_server_host(connection.ssl, host);
  // A completed handshake is not enough: verify_server has to agree before the entry becomes
  // usable and a message can go out.
  if (!client_handshake(connection.ssl, connection.socket.get()) || !verify_server(connection.ssl)) {
    release_connection(connection);
    return -1;
  }
  // Address, port and state are filled in last, so a failed attempt does not get as far as an
  // established entry. The numeric address lets connect_stream find this connection again for
  // other names of the same host.
  copy_text(connection.remote_address, target.numeric_host);
  connection.remote_port = port;
  connection.state = kStateEstablished;
  start_connection(connection, false);
  // The worker waits on the sockets it knew; it must hear this one too.
  __sipua_wakeup();
  return index;
}

namespace {

// Writes the whole text within kWriteBound; false after tracing the failure.
bool write_all_tls(stream_connection& connection, const char* text, size_t length) {
  // One deadline for the whole text, however many writes it takes.
  clock::time_point deadline = clock::now() + kWriteBound;
  while (length > 0) {
    ERR_clear_error();
    // After a WANT answer OpenSSL expects the call to be repeated with the same data. text and
    // length move on after a success alone, so the retry meets that.
    int written = SSL_write(connection.ssl, text, static_cast<int>(length));
    if (written > 0) {
      text += written;
      length -= static_cast<size_t>(written);
      continue;
    }
    int error = SSL_get_error(connection.ssl, written);
    bool want_write = error == SSL_ERROR_WANT_WRITE;
    // A write may have to read first, when the TLS protocol itself needs an answer from the peer,
    // so both directions are waited for.
    if ((error == SSL_ERROR_WANT_READ || want_write) && wait_socket(connection.socket.get(), want_write, deadline))
      continue;
    print_ssl_error(error);
    return false;
  }
  return true;
}

int tls_tl_send_message(osip_transaction_t* transaction, osip_message_t* message, const char* host, int port,
                        int socket) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (host == nullptr && !message_destination(message, kTlsPort, &host, &port)) return -1;
  char* text = nullptr;
  size_t length = 0;
  // The text is owned here once this succeeds; the paths below all reach osip_free.
  if (serialise_for_wire(message, &text, &length) != 0) return -1;
  // A socket no longer in the table gives a negative index, and the message then goes by its
  // destination.
  int index = find_connection_by_socket(tls_socket_tab, socket);
  if (index >= 0) {
    SIPUA_TRACE(trace_info, "Message sent: \n%s (reusing REQUEST connection)\n", text);
  } else {
    // 5060 is the port of unencrypted SIP, so a destination of 5060 is searched and dialled as
    // 5061, while 5070 stays as it is. It has to happen before the search, because connections are
    // matched by port.
    if (port == 5060) port = kTlsPort;
    index = _tls_tl_find_socket(host, port);
    if (index < 0) index = _tls_tl_connect_socket(host, port);
    SIPUA_TRACE(trace_info, "Message sent: \n%s (to dest=%s:%i)\n", text, host, port);
  }
  int result = -1;
  // The caller's socket may belong to an accepted connection that is still in its handshake;
  // nothing is written to it and the result stays -1.
  if (index >= 0 && tls_socket_tab[index].ssl != nullptr && tls_socket_tab[index].state == kStateEstablished) {
    // Part of the message may be on the wire after a failed write: the stream is no longer framed.
    if (write_all_tls(tls_socket_tab[index], text, length)) {
      // Both notes follow a complete write, so an answer that failed on the way is not noted as
      // sent.
      note_sent(tls_socket_tab[index]);
      note_final_answer_on_stream(transaction, message);
      result = 0;
    } else {
      // Releasing the entry makes a later send to this destination open a new connection instead
      // of writing into the broken one.
      release_connection(tls_socket_tab[index]);
    }
  }
  osip_free(text);
  return result;
}

// Reports success without sending anything.
int tls_tl_keepalive() { return 0; }

}  // namespace

bool _tls_tl_close_stale_connections() { return close_stale_connections(tls_socket_tab, "TLS"); }

// The protocol is IPPROTO_TCP because TLS runs on top of it; open_listening_socket goes by this
// value when it sets SO_REUSEADDR and calls listen.
tl_transport tl_tls = {1,
                       kTlsPort,
                       "TLS",
                       "0.0.0.0",
                       IPPROTO_TCP,
                       AF_INET,
                       0,
                       0,
                       tls_tl_init,
                       tls_tl_free,
                       tls_tl_open,
                       tls_tl_set_fdset,
                       tls_tl_read_message,
                       tls_tl_send_message,
                       tls_tl_keepalive,
                       keep_socket<tls_socket>,
                       masquerade_contact<tls_masquerade>,
                       get_masquerade_contact<tls_masquerade>};

}  // namespace sipua
