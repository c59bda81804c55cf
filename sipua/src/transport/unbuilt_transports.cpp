// TCP, TLS and DTLS tables. Their transports are not built yet: they hold no socket, and opening one
// fails, so the application falls back to UDP.
#include "core/sipua_internal.h"
#include "transport/transport.h"

namespace sipua {

namespace {

// Supplies transport tables whose callbacks do no I/O. unbuilt() pairs one shared set of stubs
// with a name, port and protocol, and the three tables at the end differ in nothing else. Opening
// logs an error and returns -1, and descriptor setup and sending also return -1. Start, stop,
// reading and keep-alive return 0, so calling them has no effect.
int nothing() { return 0; }
int refuse_open() {
  SIPUA_TRACE(trace_error, "sipua: this transport is not available\n");
  return -1;
}
int no_sockets(poll_set&) { return -1; }
int nothing_to_read(const poll_set&) { return 0; }
int refuse_send(osip_transaction_t*, osip_message_t*, const char*, int, int) { return -1; }
int ignore_socket(int) { return 0; }
int ignore_masquerade(const char*, int) { return 0; }
// Hands back empty strings; a buffer of size 0 is left alone, since even the terminator would not
// fit.
int no_masquerade(char* address, size_t address_size, char* port, size_t port_size) {
  if (address_size > 0) address[0] = '\0';
  if (port_size > 0) port[0] = '\0';
  return 0;
}

constexpr tl_transport unbuilt(const char* name, int port, int protocol) {
  tl_transport table{.enabled = 1,
                     .port = port,
                     .name = {},
                     .interface = "0.0.0.0",
                     .protocol = protocol,
                     .family = AF_INET,
                     .secure = 0,
                     .reliable = 0,
                     .tl_init = nothing,
                     .tl_free = nothing,
                     .tl_open = refuse_open,
                     .tl_set_fdset = no_sockets,
                     .tl_read_message = nothing_to_read,
                     .tl_send_message = refuse_send,
                     .tl_keepalive = nothing,
                     .tl_set_socket = ignore_socket,
                     .tl_masquerade_contact = ignore_masquerade,
                     .tl_get_masquerade_contact = no_masquerade};
  // Leaves the terminator out: name was zeroed above, so the zeros after the last copied character
  // end the string.
  for (int i = 0; name[i] != '\0'; ++i) table.name[i] = name[i];
  return table;
}

}  // namespace

tl_transport tl_tcp = unbuilt("TCP", 5060, IPPROTO_TCP);
tl_transport tl_tls = unbuilt("TLS", 5061, IPPROTO_TCP);
tl_transport tl_dtls = unbuilt("UDP-DTLS", 5061, IPPROTO_UDP);

}  // namespace sipua
