// The send callback: every message leaves over the transport its top Via names, to the destination it gives.
#include <strings.h>

#include "callbacks/callbacks.h"
#include "core/sipua_internal.h"
#include "transport/next_hop.h"
#include "transport/transport.h"

namespace sipua {

namespace {

// Sends a message over the transport named in its top Via, matched without regard to case.
// send_message fills in a missing destination, lets the application's hook see the message, and
// then picks the transport. An unknown protocol or a failed send gives -1.
tl_transport* transport_for_via(const osip_message_t* message) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  const char* protocol = _sipua_transport_protocol(message);
  if (protocol == nullptr) return nullptr;
  if (strcasecmp(protocol, "udp") == 0) return &tl_udp;
  if (strcasecmp(protocol, "tcp") == 0) return &tl_tcp;
  if (strcasecmp(protocol, "tls") == 0) return &tl_tls;
  if (strcasecmp(protocol, "dtls-udp") == 0) return &tl_dtls;
  return nullptr;
}

}  // namespace

int send_message(osip_transaction_t* transaction, osip_message_t* message, const char* host, int port, int socket) {
  // A suppressed 101 returns 0, so the stack takes it as sent.
  if (sipua_ctx.dont_send_101 != 0 && MSG_IS_RESPONSE(message) && message->status_code == 101) return 0;
  osip_via_t* via = nullptr;
  osip_message_get_via(message, 0, &via);
  if (via == nullptr || via->protocol == nullptr) return -1;
  // The computed hop replaces the port too; a given port counts only together with a host.
  if (host == nullptr) {
    next_hop hop = sip_next_hop(message);
    host = hop.host;
    port = hop.port;
  }
  // The hook runs before the transport is chosen, so it also sees messages that then fail to
  // leave.
  if (sipua_message_hook hook = installed_message_hook()) hook(message, 0);
  tl_transport* transport = transport_for_via(message);
  if (transport == nullptr) return -1;
  return transport->tl_send_message(transaction, message, host, port, socket) == 0 ? 0 : -1;
}

int cb_snd_message(osip_transaction_t* transaction, osip_message_t* message, char* host, int port, int socket) {
  return send_message(transaction, message, host, port, socket);
}

}  // namespace sipua
