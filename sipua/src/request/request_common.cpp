// Random Call-IDs, tags and branches, the account user of a From, the top Via and the pieces builders share.
#include "request/request_common.h"

#include <netinet/in.h>
#include <strings.h>

#include <cstdio>
#include <string>

#include "address/address_discovery.h"
#include "core/sipua_internal.h"
#include "core/whole_headers.h"
#include "request/request_builders.h"
#include "transport/transport.h"

namespace sipua {

namespace {

// Larger than the limit given to discovery, and zeroed before use, so text kept within that limit
// is followed by a zero byte.
constexpr int kLocalAddressBufferSize = 65;
constexpr int kLocalAddressLimit = 49;
// Ample for a 32-bit number, which takes at most 10 digits and the terminator.
constexpr size_t kRandomTextSize = 33;
constexpr size_t kMasqueradeAddressSize = 65;
constexpr size_t kPortTextSize = 10;

// The text comes from osip_malloc, so it must go back through osip_free or be handed to a libosip2
// record that frees it. Null means out of memory.
char* new_random_text() {
  char* text = static_cast<char*>(osip_malloc(kRandomTextSize));
  if (text != nullptr) snprintf(text, kRandomTextSize, "%u", osip_build_random_number());
  return text;
}

}  // namespace

char* osip_call_id_new_random() { return new_random_text(); }
char* osip_from_tag_new_random() { return new_random_text(); }
char* osip_to_tag_new_random() { return new_random_text(); }
unsigned int via_branch_new_random() { return osip_build_random_number(); }

int sipua_generate_random(char* buffer, int size) {
  // snprintf cuts the text and still terminates it, given a size above 0: 1234567890 into a buffer
  // of 5 becomes "1234".
  snprintf(buffer, static_cast<size_t>(size), "%u", osip_build_random_number());
  return SIPUA_OK;
}

namespace {

// Takes the text between the first "sip:" and the next '@': "sip:alice@host" gives "alice",
// "sip:host" gives an empty string. The search is case-sensitive, and null input counts as no URI.
std::string user_part_of(const char* name_address) {
  const char* scheme = name_address != nullptr ? std::strstr(name_address, "sip:") : nullptr;
  if (scheme == nullptr) return "";
  const char* start = scheme + 4;
  // One blank after the scheme is tolerated and kept out of the user name.
  if (*start == ' ') ++start;
  const char* at = std::strchr(start, '@');
  return at != nullptr ? std::string(start, at) : "";
}

}  // namespace

// Null can only mean that the copy failed; a name-address without a user gives an empty text
// instead.
char* GetUserNameFrom(const char* name_address) { return osip_strdup(user_part_of(name_address).c_str()); }

// Needs no allocation of libosip2's, so running out of it cannot turn the account into none.
std::string account_user_from(const char* name_address) { return user_part_of(name_address); }

int request_local_address(const char* user, std::string& address) {
  // The empty start value is what tells failure from success: without a transport, or when
  // discovery writes nothing, the buffer is still empty at the test below. The caller's address is
  // then left untouched.
  char buffer[kLocalAddressBufferSize] = "";
  if (sipua_ctx.fixed.transport != nullptr)
    sipua_guess_ip_for_via(user != nullptr ? user : "", sipua_ctx.fixed.transport->family, buffer, kLocalAddressLimit,
                           kDefaultRouteHost);
  if (buffer[0] == '\0') {
    SIPUA_TRACE(trace_error, "sipua: no default interface defined\n");
    return SIPUA_NO_NETWORK;
  }
  address = buffer;
  return SIPUA_OK;
}

transport_contact current_transport_contact() {
  // Both texts start empty, so a missing transport gives an empty address, which disables the
  // masquerade, and an empty port, which the Via replaces by 5060 and the Contact leaves out.
  char address[kMasqueradeAddressSize] = "";
  char port[kPortTextSize] = "";
  if (sipua_ctx.fixed.transport != nullptr)
    sipua_ctx.fixed.transport->tl_get_masquerade_contact(address, sizeof address, port, sizeof port);
  return {address, port};
}

// The name must not be null; add_contact tests for that before it calls.
bool is_udp(const char* transport_name) { return strcasecmp(transport_name, "UDP") == 0; }

bool transport_is_ipv6() {
  return sipua_ctx.fixed.transport != nullptr && sipua_ctx.fixed.transport->family == AF_INET6;
}

int set_request_uri_copy(osip_message_t* request, const osip_uri_t* uri) {
  osip_uri_t* copy = nullptr;
  // The copy is made first and handed over only on success, so a failed copy leaves the
  // request-URI as it was. The request then owns the copy, and the source URI stays with its
  // owner.
  int result = copy_uri(uri, &copy);
  if (result == 0) osip_message_set_uri(request, copy);
  return result;
}

int append_route_to(osip_message_t* request, const osip_uri_t* uri) {
  osip_route_t* route = nullptr;
  int result = osip_route_init(&route);
  if (result != 0) return result;
  // Covers the early returns below: a failed URI copy or list insertion frees the route, together
  // with the URI once it is set.
  from_ptr owned(route);
  osip_uri_t* copy = nullptr;
  result = copy_uri(uri, &copy);
  if (result != 0) return result;
  osip_route_set_url(route, copy);
  if (osip_list_add(&request->routes, route, -1) < 0) return SIPUA_NOMEM;
  // Released only after the list has taken the route; earlier, a failed insertion would leak it,
  // and without the release it would be freed twice.
  static_cast<void>(owned.release());  // owned by what it was handed to above
  return SIPUA_OK;
}

int set_request_line(osip_message_t* request, const char* method) {
  char* method_copy = osip_strdup(method);
  if (method_copy == nullptr) return SIPUA_NOMEM;
  // The message keeps this pointer and frees it, hence the heap copy in place of the caller's
  // text.
  osip_message_set_method(request, method_copy);
  char* version = osip_strdup("SIP/2.0");
  if (version == nullptr) return SIPUA_NOMEM;
  osip_message_set_version(request, version);
  // Status code 0 is how libosip2 tells a request from a response.
  osip_message_set_status_code(request, 0);
  osip_message_set_reason_phrase(request, nullptr);
  return SIPUA_OK;
}

int set_cseq(osip_message_t* request, const std::string& number, const char* method) {
  osip_cseq_t* cseq = nullptr;
  if (osip_cseq_init(&cseq) != 0) return SIPUA_NOMEM;
  // Attached before it is filled, so after a failed copy below the half-built CSeq is freed along
  // with the request.
  request->cseq = cseq;
  osip_cseq_set_number(cseq, osip_strdup(number.c_str()));
  osip_cseq_set_method(cseq, osip_strdup(method));
  return cseq->number != nullptr && cseq->method != nullptr ? SIPUA_OK : SIPUA_NOMEM;
}

int add_common_headers(osip_message_t* request, bool accept_sdp) {
  int result = add_header(request, "Max-Forwards", "70");
  if (result == 0 && accept_sdp) result = add_header(request, "Accept", "application/sdp");
  // A null User-Agent setting leaves the header out and is not an error.
  if (result == 0 && sipua_ctx.user_agent != nullptr) result = add_header(request, "User-Agent", sipua_ctx.user_agent);
  return result;
}

int _sipua_request_add_via(osip_message_t* request, const char* /*transport*/, const char* local_address) {
  if (request == nullptr) return SIPUA_BADPARAMETER;
  // The builders must therefore set the Call-ID before the Via, also when a local address is given
  // and the Call-ID host is not needed.
  if (request->call_id == nullptr) return SIPUA_SYNTAXERROR;
  const char* host = local_address != nullptr && local_address[0] != '\0' ? local_address : request->call_id->host;
  if (host == nullptr || host[0] == '\0') return SIPUA_SYNTAXERROR;
  std::string port = current_transport_contact().port;
  if (port.empty()) port = "5060";
  // libosip2 prints a host holding ':' in brackets, so an IPv6 address is stored bare.
  const bool with_rport = !transport_is_ipv6() && sipua_ctx.use_rport != 0;
  // "z9hG4bK" is the prefix by which RFC 3261 marks a branch as unique to its transaction; a
  // random 1234567890 gives "z9hG4bK1234567890".
  const std::string branch = "z9hG4bK" + std::to_string(via_branch_new_random());
  osip_via_t* via = nullptr;
  if (osip_via_init(&via) != 0) return SIPUA_NOMEM;
  via_ptr owned(via);
  // The chain stops at the first failed copy, and the fields already filled are freed with the
  // Via.
  int result = duplicate_text("2.0", &via->version) && duplicate_text(sipua_ctx.fixed.transport_name, &via->protocol) &&
                       duplicate_text(host, &via->host) && duplicate_text(port.c_str(), &via->port)
                   ? SIPUA_OK
                   : SIPUA_NOMEM;
  // A null value writes the bare parameter, which asks the receiver to answer to the port the
  // request came from.
  if (result == 0 && with_rport) result = add_param(&via->via_params, "rport", nullptr);
  if (result == 0) result = add_param(&via->via_params, "branch", branch.c_str());
  // Appending makes this the top Via because the builders call it on a request that has no other
  // yet.
  if (result == 0 && osip_list_add(&request->vias, via, -1) < 0) result = SIPUA_NOMEM;
  if (result != 0) return result;
  static_cast<void>(owned.release());  // owned by what it was handed to above
  mark_text_stale(request);
  return SIPUA_OK;
}

}  // namespace sipua
