// The Contact of an initial INVITE or SUBSCRIBE: the account's public address and port when a registrar
// reported them, else the address discovered for the account and the transport's port.
#include <netinet/in.h>

#include <string>

#include "request/request_builders.h"
#include "request/request_common.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

bool has_via_transport(const osip_message_t* request) {
  auto* via = static_cast<osip_via_t*>(osip_list_get(&request->vias, 0));
  return via != nullptr && via->protocol != nullptr;
}

}  // namespace

int _sipua_dialog_add_contact(osip_message_t* request, osip_message_t* /*answer*/) {
  if (sipua_ctx.transport == nullptr) return SIPUA_NO_NETWORK;
  if (request == nullptr) return SIPUA_BADPARAMETER;
  transport_contact own = current_transport_contact();
  if (!has_via_transport(request)) {
    SIPUA_TRACE(trace_error, "sipua: missing via header\n");
    return SIPUA_SYNTAXERROR;
  }
  if (request->from == nullptr || request->from->url == nullptr) return SIPUA_SYNTAXERROR;
  const char* user = request->from->url->username;

  std::string host;
  if (!own.address.empty() && request->req_uri != nullptr &&
      masquerade_applies_towards(request->req_uri->host, IPPROTO_TCP))
    host = own.address;
  account_mapping mapping = account_mapping_for(user);
  std::string port = mapping.port != 0 ? std::to_string(mapping.port) : own.port;
  if (host.empty()) {
    int result = request_local_address(user, host);
    if (result != 0) return result;
  }
  if (!mapping.address.empty()) host = mapping.address;

  osip_contact_t* contact = nullptr;
  int result = new_contact(&contact, user, host, port);
  if (result != 0) return result;
  if (!is_udp(sipua_ctx.transport_name)) result = add_uri_param(contact->url, "transport", sipua_ctx.transport_name);
  if (result == 0 && osip_list_add(&request->contacts, contact, -1) < 0) result = SIPUA_NOMEM;
  if (result != 0) osip_contact_free(contact);
  return result;
}

}  // namespace sipua
