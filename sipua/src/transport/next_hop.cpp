// The next hop of a message, shared by the send callback and the resolver.
#include "transport/next_hop.h"

namespace sipua {

namespace {

// Null also for a parameter without a value, so a bare "rport" in a Via counts as not given and
// answer_hop falls back to the Via's own port.
const char* param_value(osip_list_t* params, const char* name) {
  osip_generic_param_t* param = find_param(params, name);
  return param != nullptr && param->gvalue != nullptr && param->gvalue[0] != '\0' ? param->gvalue : nullptr;
}

// The last member tells a port that was written out from the default one, even when both are the
// same number.
next_hop hop_to(const char* host, const char* port) {
  return {host, port != nullptr ? osip_atoi(port) : kDefaultSipPort, port != nullptr};
}

next_hop answer_hop(osip_message_t* answer) {
  osip_via_t* via = nullptr;
  osip_message_get_via(answer, 0, &via);
  if (via == nullptr) return {nullptr, kDefaultSipPort, false};
  // The first of maddr, received and the Via's host that has a value wins. The port is chosen
  // separately: port 5060 with "rport=40000" gives 40000, even when maddr supplied the host.
  const char* host = param_value(&via->via_params, "maddr");
  if (host == nullptr) host = param_value(&via->via_params, "received");
  if (host == nullptr) host = via->host;
  const char* rport = param_value(&via->via_params, "rport");
  return hop_to(host, rport != nullptr ? rport : via->port);
}

// A strict first Route leaves the destination to the Request-URI.
next_hop request_hop(osip_message_t* request) {
  osip_route_t* route = nullptr;
  osip_message_get_route(request, 0, &route);
  // Uses find_param because "lr" normally has no value, and param_value would report it as absent.
  if (route != nullptr && route->url != nullptr && find_param(&route->url->url_params, "lr") != nullptr)
    return hop_to(route->url->host, route->url->port);
  osip_uri_t* uri = request->req_uri;
  if (uri == nullptr) return {nullptr, kDefaultSipPort, false};
  const char* maddr = param_value(&uri->url_params, "maddr");
  // maddr replaces only the host; the port still comes from the URI.
  return hop_to(maddr != nullptr ? maddr : uri->host, uri->port);
}

}  // namespace

next_hop sip_next_hop(osip_message_t* message) {
  return MSG_IS_RESPONSE(message) ? answer_hop(message) : request_hop(message);
}

}  // namespace sipua
