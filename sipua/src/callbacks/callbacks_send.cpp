// The send callback: every message leaves over the transport its top Via names, to the destination it gives.
#include <strings.h>

#include "callbacks/callbacks.h"
#include "core/sipua_internal.h"
#include "transport/transport.h"

namespace sipua {

namespace {

constexpr int kDefaultSipPort = 5060;

tl_transport* transport_for_via(const osip_message_t* message) {
  const char* protocol = _sipua_transport_protocol(message);
  if (protocol == nullptr) return nullptr;
  if (strcasecmp(protocol, "udp") == 0) return &tl_udp;
  if (strcasecmp(protocol, "tcp") == 0) return &tl_tcp;
  if (strcasecmp(protocol, "tls") == 0) return &tl_tls;
  if (strcasecmp(protocol, "dtls-udp") == 0) return &tl_dtls;
  return nullptr;
}

int port_or_default(const char* port) { return port != nullptr ? osip_atoi(port) : kDefaultSipPort; }

const char* param_value(osip_list_t* params, const char* name) {
  osip_generic_param_t* param = find_param(params, name);
  return param != nullptr ? param->gvalue : nullptr;
}

struct destination {
  const char* host;
  int port;
};

// Where the answer's sender asked for it (RFC 3261 18.2.2, RFC 3581 4).
destination answer_destination(osip_via_t* via) {
  const char* host = param_value(&via->via_params, "maddr");
  if (host == nullptr) host = param_value(&via->via_params, "received");
  if (host == nullptr) host = via->host;
  const char* rport = param_value(&via->via_params, "rport");
  return {host, rport != nullptr ? osip_atoi(rport) : port_or_default(via->port)};
}

// A loose-routing first Route takes the request; a strict one leaves it to the Request-URI.
destination request_destination(osip_message_t* request) {
  osip_route_t* route = nullptr;
  osip_message_get_route(request, 0, &route);
  if (route != nullptr && route->url != nullptr && find_param(&route->url->url_params, "lr") != nullptr)
    return {route->url->host, port_or_default(route->url->port)};
  osip_uri_t* uri = request->req_uri;
  if (uri == nullptr) return {nullptr, kDefaultSipPort};
  const char* maddr = param_value(&uri->url_params, "maddr");
  return {maddr != nullptr ? maddr : uri->host, port_or_default(uri->port)};
}

}  // namespace

int _sipua_send_message(osip_transaction_t* transaction, osip_message_t* message, const char* host, int port,
                        int socket) {
  if (sipua_ctx.dont_send_101 != 0 && MSG_IS_RESPONSE(message) && message->status_code == 101) return 0;
  osip_via_t* via = nullptr;
  osip_message_get_via(message, 0, &via);
  if (via == nullptr || via->protocol == nullptr) return -1;
  if (host == nullptr) {
    destination target = MSG_IS_RESPONSE(message) ? answer_destination(via) : request_destination(message);
    host = target.host;
    port = target.port;
  }
  if (sipua_ctx.message_hook != nullptr) sipua_ctx.message_hook(message, 0);
  tl_transport* transport = transport_for_via(message);
  if (transport == nullptr) return -1;
  return transport->tl_send_message(transaction, message, host, port, socket) == 0 ? 0 : -1;
}

int cb_snd_message(osip_transaction_t* transaction, osip_message_t* message, char* host, int port, int socket) {
  return _sipua_send_message(transaction, message, host, port, socket);
}

}  // namespace sipua
