// The address-choice rules of the Contact headers and the one builder that writes them.
#include "request/contact_builder.h"

#include <netdb.h>
#include <netinet/in.h>

#include "address/nat_tables.h"
#include "core/sipua_internal.h"
#include "core/whole_headers.h"
#include "request/request_common.h"

namespace sipua {

namespace {

// Only this much of an account's public address reaches a Contact.
constexpr size_t kAccountAddressInContact = 64;

// Gives null when the request has no request-URI; masquerade_towards takes a null host as "not
// public", so callers pass the result on unchecked.
const char* request_uri_host(const osip_message_t* request) {
  return request->req_uri != nullptr ? request->req_uri->host : nullptr;
}

// Looks at the first Contact alone. A request without Contacts, or whose first one has no URI,
// gives null, which switches the masquerade rule off.
const char* first_contact_host(const osip_message_t* request) {
  auto* contact = static_cast<const osip_contact_t*>(osip_list_get(&request->contacts, 0));
  return contact != nullptr && contact->url != nullptr ? contact->url->host : nullptr;
}

// Renders the first entry of the resolved list as a numeric address. NI_NUMERICHOST keeps
// getnameinfo from doing a reverse lookup, so the result is an address text and not a name; the
// fallback is returned when the conversion fails.
std::string numeric_host_of(const addrinfo* address, const char* fallback) {
  char text[NI_MAXHOST];
  if (getnameinfo(address->ai_addr, address->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return fallback;
  return text;
}

// Whether the host (resolved on port 5060 with the protocol; as written when it does not resolve) is public.
bool public_destination(const char* host, int protocol) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  addrinfo* resolved = nullptr;
  // Starting from the host as written means a failed lookup still leaves something to classify
  // below.
  std::string destination = host;
  if (sipua_get_addrinfo(&resolved, host, 5060, protocol) == 0) {
    destination = numeric_host_of(resolved, host);
    freeaddrinfo(resolved);
  }
  SIPUA_TRACE(trace_info, "sipua: here is the resolved destination host=%s\n", destination.c_str());
  return sipua_is_public_address(destination.c_str()) == 1;
}

// Rule: a masquerade address stands in for ours towards a public destination. True when it did.
bool masquerade_towards(const char* host, int protocol, const transport_contact& own, contact_address& address)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The order of the tests matters: without a masquerade address the name lookup is skipped
  // altogether, and a null host must be caught before public_destination builds a string from it.
  // The port in the address is left alone.
  if (own.address.empty() || host == nullptr || !public_destination(host, protocol)) return false;
  address.host = own.address;
  return true;
}

// Rule: the public port (and address, when one was reported) a registrar saw for the account.
void account_mapping_over(const char* user, contact_address& address) {
  char mapped[kNatAddressLength + 1] = "";
  int port = PORT_Get_Port_For_Account(user, mapped);
  // Port 0 means no mapping is known for the account, and then neither host nor port changes.
  if (port == 0) return;
  // A mapping may carry a port without an address. With transport port 5060 and a mapping of 40123
  // without address, the Contact keeps the host chosen earlier and advertises 40123.
  address.port = std::to_string(port);
  if (mapped[0] != '\0') address.host = std::string(mapped).substr(0, kAccountAddressInContact);
}

// Rule: the address discovery gives for the account, on the transport's port.
int discovered_address(const char* user, const transport_contact& own, contact_address& out) {
  // The port is set even when discovery then fails, so a caller must go by the result and not by
  // the contents of the address.
  out.port = own.port;
  return request_local_address(user, out.host);
}

// REGISTER and dialog answers: each rule over the one before, towards the given destination.
int masquerade_over_account_over_discovered(const char* user, const char* destination, contact_address& out)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // One reading of the transport serves both its port and its masquerade address, so the two
  // belong together.
  transport_contact own = current_transport_contact();
  int result = discovered_address(user, own, out);
  if (result != 0) return result;
  account_mapping_over(user, out);
  // Runs last so that the masquerade host wins over the account's, while the account's port stays:
  // transport port 5060 and mapped port 40123 give the masquerade host with 40123. The bool is
  // ignored because false just means the address stands as it is.
  masquerade_towards(destination, IPPROTO_UDP, own, out);
  return SIPUA_OK;
}

int new_contact(osip_contact_t** out, const char* user, const contact_address& address) {
  *out = nullptr;
  osip_contact_t* contact = nullptr;
  osip_uri_t* uri = nullptr;
  if (osip_contact_init(&contact) != 0) return SIPUA_NOMEM;
  // From here on an early return frees the contact, and with it the URI once that is attached.
  from_ptr owned(contact);
  if (osip_uri_init(&uri) != 0) return SIPUA_NOMEM;
  osip_contact_set_url(contact, uri);
  osip_uri_set_scheme(uri, osip_strdup("sip"));
  bool with_user = user != nullptr && user[0] != '\0';
  if (with_user) osip_uri_set_username(uri, osip_strdup(user));
  osip_uri_set_host(uri, osip_strdup(address.host.c_str()));
  if (!address.port.empty()) osip_uri_set_port(uri, osip_strdup(address.port.c_str()));
  // The copies made above are checked together here: a failed osip_strdup leaves its field null.
  // User and port count as failures only if they were asked for.
  if (uri->scheme == nullptr || uri->host == nullptr || (with_user && uri->username == nullptr) ||
      (!address.port.empty() && uri->port == nullptr))
    return SIPUA_NOMEM;
  *out = owned.release();
  return SIPUA_OK;
}

}  // namespace

int contact_address_of_initial_request(const osip_message_t* request, const char* user, contact_address& out) {
  transport_contact own = current_transport_contact();
  out.port = own.port;
  // Discovery is needed only when the masquerade does not apply, so a request to a public host can
  // succeed even where no local address is found.
  if (!masquerade_towards(request_uri_host(request), IPPROTO_TCP, own, out)) {
    int result = request_local_address(user, out.host);
    if (result != 0) return result;
  }
  // The account mapping comes last here, the reverse of REGISTER: when both a masquerade and a
  // mapped address exist, this one advertises the mapped address.
  account_mapping_over(user, out);
  return SIPUA_OK;
}

int contact_address_of_register(const osip_message_t* request, const char* user, contact_address& out) {
  // The request-URI of a REGISTER is the registrar, so its host decides about the masquerade.
  return masquerade_over_account_over_discovered(user, request_uri_host(request), out);
}

contact_address contact_address_in_dialog(const osip_message_t* request, const std::string& local_address) {
  transport_contact own = current_transport_contact();
  // Cannot fail: the caller has already found the local address, and the masquerade merely
  // replaces it.
  contact_address out{local_address, own.port};
  masquerade_towards(request_uri_host(request), IPPROTO_UDP, own, out);
  return out;
}

int contact_address_of_dialog_answer(const osip_message_t* request, const char* user, contact_address& out) {
  // Tests the peer's Contact host, as the request-URI of a received request names our side and
  // says nothing about where the peer is.
  return masquerade_over_account_over_discovered(user, first_contact_host(request), out);
}

int add_contact(osip_message_t* message, const char* user, const contact_address& address, const char* transport,
                const char* line) {
  osip_contact_t* contact = nullptr;
  int result = new_contact(&contact, user, address);
  if (result != 0) return result;
  // The name test ignores case, so "udp" adds nothing while "TCP" adds transport=TCP. Callers that
  // want no parameter at all pass null.
  if (transport != nullptr && !is_udp(transport)) result = add_param(&contact->url->url_params, "transport", transport);
  if (result == 0 && line != nullptr && line[0] != '\0') result = add_param(&contact->url->url_params, "line", line);
  if (result == 0 && osip_list_add(&message->contacts, contact, -1) < 0) result = SIPUA_NOMEM;
  // Until osip_list_add succeeds the contact belongs to this function, so a failure in one of the
  // steps above ends in this one free; afterwards the message owns it.
  if (result != 0) osip_contact_free(contact);
  return result;
}

}  // namespace sipua
