// The DTLS transport: SIP over DTLS on one UDP socket, up to 200 peers. Each peer's DTLS state reads from a
// memory BIO fed with its datagrams and writes datagrams addressed to it, so the shared socket is never
// connected. Own messages wait in the peer's entry until its handshake has finished.
#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/osip_list_range.h"
#include "common/unique_fd.h"
#include "core/sipua_internal.h"
#include "transport/dtls_cookie.h"
#include "transport/masquerade.h"
#include "transport/socket_setup.h"
#include "transport/tls_context.h"
#include "transport/transport.h"
#include "transport/wire_text.h"

namespace sipua {

namespace {

struct dtls_peer {
  char remote_address[65] = "";
  int remote_port = 0;
  char peer_text[80] = "";           // "address:port", the cookie's input
  SSL* ssl = nullptr;                // null when the entry is free
  int state = 0;                     // 0 started by the peer, 2 by the stack
  int side = 0;                      // 1 server side, 2 client side
  bool verified = false;             // client side: the server's certificate was checked
  std::vector<std::string> waiting;  // client side: messages to send once the handshake has finished
};

constexpr int kPeerCount = 200;
constexpr int kDtlsPort = 5061;
constexpr size_t kLargestDatagram = 4000;
constexpr ssize_t kLongestDummy = 5;
constexpr long kMtu = 2000;
constexpr size_t kMostWaiting = 16;
constexpr int kServerSide = 1;
constexpr int kClientSide = 2;

tvx::UniqueFd dtls_socket;
sockaddr_storage ai_addr{};
masquerade_texts dtls_masquerade;
SSL_CTX* server_ctx = nullptr;
SSL_CTX* client_ctx = nullptr;
dtls_peer dtls_socket_tab[kPeerCount];

void close_peer(int index) {
  dtls_peer& peer = dtls_socket_tab[index];
  if (peer.ssl != nullptr) {
    SIPUA_TRACE(trace_info, peer.side == kServerSide ? "DTLS server SSL_shutdown\n" : "DTLS client SSL_shutdown\n");
    SSL_shutdown(peer.ssl);
    SSL_free(peer.ssl);
  }
  peer = dtls_peer{};
}

int dtls_tl_init() {
  dtls_socket.reset();
  ai_addr = sockaddr_storage{};
  dtls_masquerade.clear();
  server_ctx = nullptr;
  client_ctx = nullptr;
  for (int index = 0; index < kPeerCount; ++index) close_peer(index);
  return 0;
}

int dtls_tl_free() {
  for (int index = 0; index < kPeerCount; ++index) close_peer(index);
  SSL_CTX_free(server_ctx);
  SSL_CTX_free(client_ctx);
  return dtls_tl_init();
}

// The key files' passphrase is the server key password of the stored TLS parameters.
int dtls_tl_open() {
  if (tl_dtls.port < 0) tl_dtls.port = kDtlsPort;
  const char* passphrase = stored_tls_params().server_passwd;
  server_ctx = initialize_server_ctx("skey.pem", "s.pem", passphrase, IPPROTO_UDP);
  if (server_ctx != nullptr && !install_dtls_cookies(server_ctx)) {
    SSL_CTX_free(server_ctx);
    server_ctx = nullptr;
  }
  client_ctx = initialize_client_ctx("ckey.pem", "c.pem", passphrase, IPPROTO_UDP);
  if (client_ctx != nullptr) SSL_CTX_set_read_ahead(client_ctx, 1);
  dtls_socket.reset(open_listening_socket(tl_dtls, ai_addr));
  if (!dtls_socket.valid()) return -1;
  dtls_masquerade.set_port(tl_dtls.port);
  return 0;
}

int dtls_tl_set_fdset(poll_set& set) {
  if (!dtls_socket.valid()) return -1;
  set.push_back(pollfd{dtls_socket.get(), POLLIN, 0});
  return 0;
}

// A datagram BIO on the shared socket that sends to the address without connecting the socket.
BIO* datagram_bio_to(const sockaddr* address) {
  BIO* bio = BIO_new_dgram(dtls_socket.get(), BIO_NOCLOSE);
  BIO_ADDR* peer = BIO_ADDR_new();
  bool made = false;
  if (address->sa_family == AF_INET) {
    auto* inet = reinterpret_cast<const sockaddr_in*>(address);
    made = BIO_ADDR_rawmake(peer, AF_INET, &inet->sin_addr, sizeof inet->sin_addr, inet->sin_port) == 1;
  } else if (address->sa_family == AF_INET6) {
    auto* inet6 = reinterpret_cast<const sockaddr_in6*>(address);
    made = BIO_ADDR_rawmake(peer, AF_INET6, &inet6->sin6_addr, sizeof inet6->sin6_addr, inet6->sin6_port) == 1;
  }
  if (bio != nullptr && made) BIO_dgram_set_peer(bio, peer);
  BIO_ADDR_free(peer);
  if (!made) {
    BIO_free(bio);
    return nullptr;
  }
  return bio;
}

// Starts the entry's DTLS state towards the address; false (the entry cleared) when it cannot be made.
bool start_peer(int index, SSL_CTX* context, int side, const sockaddr* address, const char* host, int port) {
  dtls_peer& peer = dtls_socket_tab[index];
  peer = dtls_peer{};
  SSL* ssl = context != nullptr ? SSL_new(context) : nullptr;
  BIO* input = BIO_new(BIO_s_mem());
  BIO* output = datagram_bio_to(address);
  if (ssl == nullptr || input == nullptr || output == nullptr) {
    SIPUA_TRACE(trace_error, side == kServerSide ? "SSL_new error\n" : "DTLS SSL_new error\n");
    SSL_free(ssl);
    BIO_free(input);
    BIO_free(output);
    return false;
  }
  BIO_set_mem_eof_return(input, -1);
  SSL_set_bio(ssl, input, output);
  SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU | (side == kServerSide ? SSL_OP_COOKIE_EXCHANGE : 0));
  SSL_set_mtu(ssl, kMtu);
  copy_text(peer.remote_address, host);
  peer.remote_port = port;
  copy_text(peer.peer_text, (std::string(host) + ":" + std::to_string(port)).c_str());
  SSL_set_app_data(ssl, peer.peer_text);
  peer.ssl = ssl;
  peer.side = side;
  peer.state = side == kServerSide ? 0 : 2;
  if (side == kServerSide) {
    SSL_set_accept_state(ssl);
  } else {
    expect_server_host(ssl, host);
    SSL_set_connect_state(ssl);
  }
  return true;
}

int find_peer(const char* host, int port, int side) {
  for (int index = 0; index < kPeerCount; ++index) {
    const dtls_peer& peer = dtls_socket_tab[index];
    if (peer.ssl != nullptr && (side == 0 || peer.side == side) && peer.remote_port == port &&
        std::strcmp(peer.remote_address, host) == 0)
      return index;
  }
  return -1;
}

// The entry of a new peer's first datagram: the first free one, else entry 0 after closing it.
int entry_for_new_peer() {
  for (int index = 0; index < kPeerCount; ++index)
    if (dtls_socket_tab[index].ssl == nullptr) {
      SIPUA_TRACE(trace_info, "creating DTLS socket at index: %i\n", index);
      return index;
    }
  close_peer(0);
  return 0;
}

// Once the client handshake has finished: the server's certificate is checked and the waiting messages go out.
// False when the entry was closed.
bool finish_client_side(int index) {
  dtls_peer& peer = dtls_socket_tab[index];
  if (peer.side != kClientSide || peer.verified || !SSL_is_init_finished(peer.ssl)) return true;
  if (!verify_server(peer.ssl)) {
    close_peer(index);
    return false;
  }
  peer.verified = true;
  for (const std::string& text : peer.waiting) {
    if (SSL_write(peer.ssl, text.data(), static_cast<int>(text.size())) <= 0) {
      SIPUA_TRACE(trace_error, "DTLS SSL_write error\n");
      close_peer(index);
      return false;
    }
  }
  peer.waiting.clear();
  return true;
}

// Feeds one datagram to the entry and collects the clear text it yields.
void feed_peer(int index, const char* datagram, size_t length, std::vector<std::string>& texts) {
  dtls_peer& peer = dtls_socket_tab[index];
  BIO_write(SSL_get_rbio(peer.ssl), datagram, static_cast<int>(length));
  char clear[kLargestDatagram + 1];
  for (;;) {
    int received = SSL_read(peer.ssl, clear, kLargestDatagram);
    if (!finish_client_side(index)) return;
    if (received > 5) {
      clear[received] = '\0';
      SIPUA_TRACE(trace_info, "Received message: \n%s\n", clear);
      texts.emplace_back(clear, static_cast<size_t>(received));
      continue;
    }
    if (received > 0) {
      SIPUA_TRACE(trace_detail, "Dummy SIP message received\n");
      continue;
    }
    int error = SSL_get_error(peer.ssl, received);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
    print_ssl_error(error);
    if (error == SSL_ERROR_SYSCALL) SIPUA_TRACE(trace_error, "DTLS SYSCALL on SSL_read\n");
    if (error == SSL_ERROR_SSL || error == SSL_ERROR_ZERO_RETURN) {
      SIPUA_TRACE(trace_info, "DTLS closed\n");
      close_peer(index);
    }
    return;
  }
}

// Under the lock: the clear texts the datagram yields, for the sender's entry (made when it is new).
std::vector<std::string> receive_datagram(const char* datagram, size_t length, const sockaddr_storage& sender,
                                          const char* host, int port) {
  std::vector<std::string> texts;
  int index = find_peer(host, port, 0);
  if (index < 0) {
    index = entry_for_new_peer();
    if (server_ctx == nullptr || SSL_CTX_check_private_key(server_ctx) != 1) {
      SIPUA_TRACE(trace_error, "SSL CTX private key check error\n");
      return texts;
    }
    if (!start_peer(index, server_ctx, kServerSide, reinterpret_cast<const sockaddr*>(&sender), host, port))
      return texts;
    SIPUA_TRACE(trace_info, "New DTLS connection accepted\n");
  }
  feed_peer(index, datagram, length, texts);
  return texts;
}

// Resends handshake flights whose timer ran out.
void run_handshake_timers() {
  for (dtls_peer& peer : dtls_socket_tab)
    if (peer.ssl != nullptr && !SSL_is_init_finished(peer.ssl)) DTLSv1_handle_timeout(peer.ssl);
}

int dtls_tl_read_message(const poll_set& set) {
  if (!dtls_socket.valid()) return -1;
  if (!poll_set_ready(set, dtls_socket.get())) return 0;
  char datagram[kLargestDatagram];
  sockaddr_storage sender{};
  socklen_t sender_length = tl_dtls.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  ssize_t received =
      recvfrom(dtls_socket.get(), datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &sender_length);
  if (received <= kLongestDummy) return 0;
  char host[1025];
  int port = 0;
  datagram_sender(sender, sender_length, host, sizeof host, &port);
  if (sipua_lock() != 0) return 0;
  std::vector<std::string> texts = receive_datagram(datagram, static_cast<size_t>(received), sender, host, port);
  run_handshake_timers();
  sipua_unlock();
  for (std::string& text : texts)
    _sipua_handle_incoming_message(text.data(), text.size(), dtls_socket.get(), host, port);
  return 0;
}

// Contacts on the masquerade address carry its port text, as the Contact builders expect.
void update_contacts(osip_message_t* message) {
  if (!MSG_IS_REQUEST(message)) return;
  const char* method = message->sip_method;
  if (std::strcmp(method, "REGISTER") != 0 && std::strcmp(method, "INVITE") != 0 &&
      std::strcmp(method, "SUBSCRIBE") != 0 && std::strcmp(method, "NOTIFY") != 0)
    return;
  for (osip_contact_t* contact : elements_of<osip_contact_t>(&message->contacts)) {
    if (contact->url == nullptr || contact->url->host == nullptr ||
        strcasecmp(contact->url->host, dtls_masquerade.ip) != 0)
      continue;
    const char* current = contact->url->port;
    bool wanted = current == nullptr ? std::strcmp(dtls_masquerade.port, "5061") != 0
                                     : strcasecmp(current, dtls_masquerade.port) != 0;
    if (!wanted) continue;
    osip_free(contact->url->port);
    contact->url->port = osip_strdup(dtls_masquerade.port);
  }
}

// The entry towards the destination: a server-side one, else a client-side one, else a new client side in
// entry 0. -1 when no DTLS state could be made.
int peer_towards(const addrinfo* destination, const char* numeric, int port) {
  int index = find_peer(numeric, port, kServerSide);
  if (index < 0) index = find_peer(numeric, port, kClientSide);
  if (index >= 0) return index;
  close_peer(0);
  if (!start_peer(0, client_ctx, kClientSide, destination->ai_addr, numeric, port)) return -1;
  return 0;
}

// Writes the text, or queues it until the handshake has finished; false when the entry had to close.
bool send_to_peer(int index, const char* text, size_t length) {
  dtls_peer& peer = dtls_socket_tab[index];
  if (!SSL_is_init_finished(peer.ssl) || (peer.side == kClientSide && !peer.verified)) {
    if (peer.waiting.size() >= kMostWaiting) return false;
    peer.waiting.emplace_back(text, length);
    int result = SSL_do_handshake(peer.ssl);
    int error = SSL_get_error(peer.ssl, result);
    if (result == 1) return finish_client_side(index);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
    print_ssl_error(error);
    close_peer(index);
    return false;
  }
  if (SSL_write(peer.ssl, text, static_cast<int>(length)) > 0) return true;
  int error = SSL_get_error(peer.ssl, -1);
  print_ssl_error(error);
  if (error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL) {
    SIPUA_TRACE(trace_error, "DTLS SSL_write error\n");
    close_peer(index);
  }
  return false;
}

int dtls_tl_send_message(osip_transaction_t* transaction, osip_message_t* message, const char* host, int port,
                         int /*socket*/) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (!dtls_socket.valid()) return -1;
  if (host == nullptr && !message_destination(message, kDtlsPort, &host, &port)) return -1;
  update_contacts(message);
  if (port == 5060) port = kDtlsPort;
  addrinfo* destinations = nullptr;
  if (sipua_get_addrinfo(&destinations, host, port, IPPROTO_UDP) != 0) return -1;
  char* text = nullptr;
  size_t length = 0;
  int result = -1;
  if (serialise_for_wire(message, &text, &length) == 0) {
    char numeric[INET6_ADDRSTRLEN];
    numeric_destination(destinations, numeric, sizeof numeric);
    SIPUA_TRACE(trace_info, "Message sent: \n%s (to dest=%s:%i)\n", text, numeric, port);
    int index = peer_towards(destinations, numeric, port);
    if (index >= 0 && send_to_peer(index, text, length)) {
      remember_registrar(transaction, message, destinations->ai_addr, destinations->ai_addrlen);
      result = 0;
    }
    osip_free(text);
  }
  freeaddrinfo(destinations);
  return result;
}

int dtls_tl_keepalive() {
  send_keep_alives(dtls_socket.get(), "sipua: Keep Alive sent on DTLS!\n");
  return 0;
}

}  // namespace

tl_transport tl_dtls = {1,
                        kDtlsPort,
                        "UDP-DTLS",
                        "0.0.0.0",
                        IPPROTO_UDP,
                        AF_INET,
                        0,
                        0,
                        dtls_tl_init,
                        dtls_tl_free,
                        dtls_tl_open,
                        dtls_tl_set_fdset,
                        dtls_tl_read_message,
                        dtls_tl_send_message,
                        dtls_tl_keepalive,
                        keep_socket<dtls_socket>,
                        masquerade_contact<dtls_masquerade>,
                        get_masquerade_contact<dtls_masquerade>};

}  // namespace sipua
