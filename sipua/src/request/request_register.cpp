// The first REGISTER of a registration, with a Contact on the account's public address when one is known.
#include <netinet/in.h>

#include <string>

#include "register/registration.h"
#include "request/request_builders.h"
#include "request/request_common.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Builds an unsent REGISTER and hands it to the caller only once it is whole. generating_register
// starts from the generic out-of-dialog request, works out the host and port where this side can
// be reached, then sets the caller's Contact as given or has add_built_contact assemble one. The
// address travels between the helpers as plain text in one small struct. Each step runs only if
// the one before it succeeded, and a failure frees the partial request.
struct contact_address {
  std::string host;
  std::string port;
};

// The account's public address and port win over the discovered address and the transport's port.
int register_contact_address(const char* from, const transport_contact& own, contact_address& out) {
  // The mapping and the local address are both looked up by the user part of the From.
  std::string user = account_user_from(from);
  account_mapping mapping = account_mapping_for(user.c_str());
  // A mapped port of 0 means none is known: 0 with a transport port of 5060 gives "5060", while a
  // mapped 40000 gives "40000".
  out.port = mapping.port != 0 ? std::to_string(mapping.port) : own.port;
  // This lookup must succeed even when the mapped address replaces its result below.
  int result = request_local_address(user.c_str(), out.host);
  if (result != 0) return result;
  if (!mapping.address.empty()) out.host = mapping.address;
  return SIPUA_OK;
}

int add_built_contact(osip_message_t* request, const sipua_reg* registration, const char* transport,
                      const transport_contact& own, contact_address address) {
  // The transport's own address beats the one chosen earlier, but only the host changes; the port
  // stays. The struct came by value, so the caller's copy is untouched.
  if (!own.address.empty() && masquerade_applies_towards(request->req_uri->host, IPPROTO_UDP))
    address.host = own.address;
  osip_contact_t* contact = nullptr;
  int result = new_contact(&contact, request->from->url->username, address.host, address.port);
  if (result != 0) return result;
  // UDP is what a SIP URI without a transport parameter normally means, so it is not spelled out.
  if (transport != nullptr && !is_udp(transport)) result = add_uri_param(contact->url, "transport", transport);
  if (result == 0 && registration != nullptr && registration->line[0] != '\0')
    result = add_uri_param(contact->url, "line", registration->line);
  // Once added, the contact belongs to the request, so it may be freed here only when some step
  // failed; otherwise it would be freed twice.
  if (result == 0 && osip_list_add(&request->contacts, contact, -1) < 0) result = SIPUA_NOMEM;
  if (result != 0) osip_contact_free(contact);
  return result;
}

}  // namespace

int generating_register(sipua_reg* registration, osip_message_t** out, const char* transport, const char* from,
                        const char* registrar, const char* contact, int expires) {
  *out = nullptr;
  if (sipua_ctx.transport == nullptr) return SIPUA_NO_NETWORK;
  transport_contact own = current_transport_contact();
  osip_message_t* raw = nullptr;
  int result = generating_request_out_of_dialog(&raw, "REGISTER", nullptr, transport, from, registrar);
  if (result != 0) return result;
  // From here the partial request is freed on every early return, until release hands it to the
  // caller.
  message_ptr request(raw);

  contact_address address;
  result = register_contact_address(from, own, address);
  if (result != 0) return result;
  if (contact != nullptr)
    result = osip_message_set_contact(request.get(), contact);
  else
    result = add_built_contact(request.get(), registration, transport, own, address);
  if (result == 0) result = osip_message_set_expires(request.get(), std::to_string(expires).c_str());
  if (result == 0) result = osip_message_set_content_length(request.get(), "0");
  if (result != 0) return result;
  *out = request.release();
  return SIPUA_OK;
}

}  // namespace sipua
