// The first REGISTER of a registration, with a Contact on the account's public address when one is known.
#include "core/sipua_internal.h"
#include "core/whole_headers.h"
#include "register/registration.h"
#include "request/contact_builder.h"
#include "request/request_builders.h"
#include "request/request_common.h"

namespace sipua {

namespace {

// A Contact the caller wrote; libosip2's own setter loses the parsed header when its list cannot grow.
int add_contact_text(osip_message_t* request, const char* text) {
  if (text[0] == '\0') return SIPUA_OK;  // as libosip2's setter: an empty text adds nothing
  osip_contact_t* contact = nullptr;
  if (osip_contact_init(&contact) != 0) return SIPUA_NOMEM;
  int result = osip_contact_parse(contact, text);
  if (result == 0 && osip_list_add(&request->contacts, contact, -1) < 0) result = SIPUA_NOMEM;
  if (result != 0) osip_contact_free(contact);
  return result;
}

}  // namespace

int generating_register(sipua_reg* registration, osip_message_t** out, const char* transport, const char* from,
                        const char* registrar, const char* contact, int expires) {
  *out = nullptr;
  if (sipua_ctx.fixed.transport == nullptr) return SIPUA_NO_NETWORK;
  osip_message_t* raw = nullptr;
  int result = generating_request_out_of_dialog(&raw, "REGISTER", nullptr, transport, from, registrar);
  if (result != 0) return result;
  message_ptr request(raw);

  contact_address address;
  result = contact_address_of_register(request.get(), account_user_from(from).c_str(), address);
  if (result != 0) return result;
  if (contact != nullptr)
    result = add_contact_text(request.get(), contact);
  else
    result = add_contact(request.get(), request->from->url->username, address, transport,
                         registration != nullptr ? registration->line : nullptr);
  if (result == 0) result = add_header(request.get(), "Expires", std::to_string(expires).c_str());
  if (result == 0) result = osip_message_set_content_length(request.get(), "0");
  if (result != 0) return result;
  *out = request.release();
  return SIPUA_OK;
}

}  // namespace sipua
