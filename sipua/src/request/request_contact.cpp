// The Contact of an initial INVITE or SUBSCRIBE: the account's public address and port when a registrar
// reported them, else the address discovered for the account and the transport's port.
#include "core/sipua_internal.h"
#include "request/contact_builder.h"
#include "request/request_builders.h"

namespace sipua {

namespace {

bool has_via_transport(const osip_message_t* request) {
  auto* via = static_cast<osip_via_t*>(osip_list_get(&request->vias, 0));
  return via != nullptr && via->protocol != nullptr;
}

}  // namespace

int _sipua_dialog_add_contact(osip_message_t* request, osip_message_t* /*answer*/) {
  if (sipua_ctx.fixed.transport == nullptr) return SIPUA_NO_NETWORK;
  if (request == nullptr) return SIPUA_BADPARAMETER;
  if (!has_via_transport(request)) {
    SIPUA_TRACE(trace_error, "sipua: missing via header\n");
    return SIPUA_SYNTAXERROR;
  }
  if (request->from == nullptr || request->from->url == nullptr) return SIPUA_SYNTAXERROR;
  const char* user = request->from->url->username;
  contact_address address;
  int result = contact_address_of_initial_request(request, user != nullptr ? user : "", address);
  if (result != 0) return result;
  return add_contact(request, user, address, sipua_ctx.fixed.transport_name, nullptr);
}

}  // namespace sipua
