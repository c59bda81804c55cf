// The transport table shared by UDP, TCP, TLS and DTLS, and the message functions about transports.
//
// Lock: tl_init, tl_free, tl_open and tl_set_socket run in the lifecycle operations (lock must not be held);
// tl_set_fdset on the worker with the lock held (a send may open a stream connection meanwhile);
// tl_read_message and tl_keepalive on the worker outside the lock (must not be held: the incoming-message handler
// and the keep-alive take it);
// the table's other operations and the functions below: held.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <vector>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// The sockets the read loop waits on.
using poll_set = std::vector<pollfd>;

struct tl_transport {
  int enabled;
  int port;  // negative: the transport's default; 0: any free port; after open: the bound port
  char name[10];
  char interface[20];
  int protocol;  // 17 UDP/DTLS, 6 TCP/TLS
  int family;
  int secure;
  int reliable;
  int (*tl_init)();
  int (*tl_free)();
  int (*tl_open)();
  // Adds the transport's sockets to the set; SIPUA_UNDEFINED_ERROR when it has none.
  int (*tl_set_fdset)(poll_set& set);
  // Reads what the set reports ready and hands each message to the incoming-message handler.
  int (*tl_read_message)(const poll_set& set);
  // 0 sent, 1 connection refused, -1 any other failure. Host null: the Request-URI's host and port.
  int (*tl_send_message)(osip_transaction_t* transaction, osip_message_t* message, const char* host, int port,
                         int socket);
  int (*tl_keepalive)();
  int (*tl_set_socket)(int socket);
  int (*tl_masquerade_contact)(const char* address, int port);
  int (*tl_get_masquerade_contact)(char* address, size_t address_size, char* port, size_t port_size);
};

extern tl_transport tl_udp;
extern tl_transport tl_tcp;
extern tl_transport tl_tls;
extern tl_transport tl_dtls;

// All four, in the order the stack walks them (init, read set, read, free).
extern tl_transport* const all_transports[4];

// True when the socket is in the set and poll reported it readable.
bool poll_set_ready(const poll_set& set, int socket);

const char* _sipua_transport_protocol(const osip_message_t* message);
int _sipua_find_protocol(const osip_message_t* message);

// Connection lookups of the stream transports, under the lock. TCP: the socket of an entry to host and port,
// found or newly connected; -1 when none, -2 when the peer refused. TLS: the entry's index, or -1.
int _tcp_tl_find_socket(const char* host, int port);
int _tcp_tl_connect_socket(const char* host, int port) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int _tls_tl_find_socket(const char* host, int port);
int _tls_tl_connect_socket(const char* host, int port) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Close the stream connections that outstayed their bounds (connection_bounds.h); true when connections remain
// open, which the worker then looks at again within a second.
bool _tcp_tl_close_stale_connections() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
bool _tls_tl_close_stale_connections() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Rewrites Contact ports towards the masquerade or per-proxy public port; SIPUA_NOMEM when out of memory.
int tl_update_local_target(osip_message_t* message) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void udp_tl_learn_port_from_via(osip_message_t* answer) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
