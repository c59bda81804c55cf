// Requests outside any dialog: initial INVITE and SUBSCRIBE, MESSAGE, OPTIONS, the REGISTER base and PUBLISH.
#include <strings.h>

#include <cstring>
#include <string>

#include "core/sipua_internal.h"
#include "core/whole_headers.h"
#include "request/request_builders.h"
#include "request/request_common.h"

namespace sipua {

namespace {

// Headers a sip: URL must not put into our request: they route, authenticate or identify it, so a link on a
// web page could otherwise send the call through another host (RFC 3261 section 19.1.5).
constexpr const char* kRefusedUriHeaders[] = {"route",
                                              "record-route",
                                              "via",
                                              "v",
                                              "max-forwards",
                                              "authorization",
                                              "proxy-authorization",
                                              "contact",
                                              "m",
                                              "cseq",
                                              "call-id",
                                              "i",
                                              "from",
                                              "f",
                                              "to",
                                              "t"};

// Compares whole names without regard to case: "Via" and its compact form "v" are refused,
// "subject" passes. The name must not be null, which the caller tests first.
bool uri_header_refused(const char* name) {
  for (const char* refused : kRefusedUriHeaders)
    if (strcasecmp(name, refused) == 0) return true;
  return false;
}

// The header operation's own negative error, else -5.
int header_error(int result) { return result < 0 ? result : SIPUA_SYNTAXERROR; }

// Takes the "?" part off the To URI; the headers that are allowed become headers of the request, in order, each in
// the field libosip2 keeps for its name.
int move_uri_headers(osip_message_t* request) {
  osip_list_t* headers = &request->to->url->url_headers;
  int result = SIPUA_OK;
  // Takes position 0 on each pass, because removing an entry moves the next one up.
  while (!osip_list_eol(headers, 0)) {
    auto* header = static_cast<osip_uri_header_t*>(osip_list_get(headers, 0));
    osip_list_remove(headers, 0);
    // A refused or incomplete header is dropped silently and does not fail the request:
    // "?subject=Hi&route=x" yields a Subject and no Route.
    bool allowed = header->gname != nullptr && header->gvalue != nullptr && !uri_header_refused(header->gname);
    // After the first error no further header is added, but the loop goes on so that the URI is
    // still emptied and its entries are freed.
    if (allowed && result == SIPUA_OK)
      result = osip_message_set_multiple_header(request, header->gname, header->gvalue);
    // osip_list_remove merely unlinks the entry, so it has to be freed here, whether it was used
    // or not.
    osip_uri_header_free(header);
  }
  return result;
}

int set_callee(osip_message_t* request, const char* to) {
  int result = osip_message_set_to(request, to);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "ERROR: callee address does not seems to be a sipurl: %s\n", to != nullptr ? to : "");
    return header_error(result);
  }
  // move_uri_headers follows the To header's URI without a test, so a To without one has to stop
  // here.
  if (request->to == nullptr || request->to->url == nullptr) return SIPUA_SYNTAXERROR;
  // Has to happen before set_target, which copies the To URI into the request-URI or a Route; the
  // "?" part would otherwise travel along.
  return move_uri_headers(request);
}

// With a loose router the callee stays the target and the route comes first; a strict router becomes the
// target and the callee moves into the Route header.
int set_target(osip_message_t* request, const char* route) {
  // Null and empty both mean no route: the request goes to the callee's own URI.
  if (route == nullptr || route[0] == '\0') return set_request_uri_copy(request, request->to->url);
  osip_route_t* first = nullptr;
  int result = osip_route_init(&first);
  if (result != 0) return result;
  from_ptr owned(first);
  result = osip_route_parse(first, route);
  // A parse that succeeds without yielding a URI has result 0, which header_error turns into
  // SIPUA_SYNTAXERROR, so this path cannot report success.
  if (result != 0 || first->url == nullptr) return header_error(result);
  if (find_param(&first->url->url_params, "lr") != nullptr) {
    // Position 0 puts the configured route ahead of the rest, making it the next hop.
    if (osip_list_add(&request->routes, first, 0) < 0) return SIPUA_NOMEM;
    static_cast<void>(owned.release());  // owned by what it was handed to above
    return set_request_uri_copy(request, request->to->url);
  }
  osip_message_set_uri(request, first->url);
  // The request now owns the router's URI. Clearing the pointer keeps the route record, freed on
  // return, from freeing the URI a second time.
  first->url = nullptr;
  // The callee travels as a Route so that the strict router can restore it as the target.
  return append_route_to(request, request->to->url);
}

// For REGISTER the route argument is the registrar and becomes the request-URI, with no Route
// header. The account's own From text serves as To, since a client registers itself.
int set_registrar_target(osip_message_t* request, const char* registrar, const char* aor) {
  osip_uri_t* uri = nullptr;
  int result = osip_uri_init(&uri);
  if (result != 0) return result;
  uri_ptr owned(uri);
  result = osip_uri_parse(uri, registrar);
  if (result != 0) return result;
  // Ownership passes to the request only after a successful parse; until then the guard frees the
  // URI.
  osip_message_set_uri(request, owned.release());
  result = osip_message_set_to(request, aor);
  if (result != 0) return header_error(result);
  return request->to != nullptr && request->to->url != nullptr ? SIPUA_OK : SIPUA_SYNTAXERROR;
}

int set_caller(osip_message_t* request, const char* from) {
  int result = osip_message_set_from(request, from);
  if (result != 0) return header_error(result);
  if (request->from == nullptr || request->from->url == nullptr) return SIPUA_SYNTAXERROR;
  // A new request gets a fresh From tag, which together with the Call-ID identifies our side of a
  // dialog that may follow.
  char* tag = osip_from_tag_new_random();
  result = tag != nullptr ? add_tag(request->from, tag) : SIPUA_NOMEM;
  // Reached with and without a tag, so the text is released on both paths.
  osip_free(tag);
  return result;
}

int set_new_call_id(osip_message_t* request) {
  osip_call_id_t* call_id = nullptr;
  if (osip_call_id_init(&call_id) != 0) return SIPUA_NOMEM;
  // Attached before the number is made, so the request frees it if that fails. Only the number is
  // filled in, no host, so the Via cannot fall back on the Call-ID here and depends on the local
  // address.
  request->call_id = call_id;
  osip_call_id_set_number(call_id, osip_call_id_new_random());
  return call_id->number != nullptr ? SIPUA_OK : SIPUA_NOMEM;
}

int fill_request(osip_message_t* request, const char* method, const char* to, const char* from, const char* route,
                 const std::string& local_address) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  bool is_register = std::strcmp(method, "REGISTER") == 0;
  // Later steps read what earlier ones wrote: set_target needs the To header from set_callee, and
  // the Via needs the Call-ID. Each step runs only while the result is still 0.
  int result = set_request_line(request, method);
  if (result == 0) {
    if (is_register) {
      result = set_registrar_target(request, route, from);
    } else {
      result = set_callee(request, to);
      if (result == 0) result = set_target(request, route);
    }
  }
  if (result == 0) result = set_caller(request, from);
  if (result == 0) result = set_new_call_id(request);
  // These are starting values: a REGISTER begins at 1, other methods at 20.
  if (result == 0) result = set_cseq(request, is_register ? "1" : "20", method);
  if (result == 0) result = _sipua_request_add_via(request, sipua_ctx.fixed.transport_name, local_address.c_str());
  if (result == 0) result = add_common_headers(request, std::strcmp(method, "OPTIONS") == 0);
  return result;
}

}  // namespace

int generating_request_out_of_dialog(osip_message_t** out, const char* method, const char* to,
                                     const char* /*transport*/, const char* from, const char* route) {
  *out = nullptr;
  if (method == nullptr) return SIPUA_BADPARAMETER;
  if (sipua_ctx.fixed.transport == nullptr) return SIPUA_NO_NETWORK;
  std::string local_address;
  // Done before a message is allocated, so a machine without a usable address fails early. On
  // success the address is not empty, which the Via step relies on. A null From gives an empty
  // user here.
  int result = request_local_address(account_user_from(from).c_str(), local_address);
  if (result != 0) return result;

  osip_message_t* raw = nullptr;
  result = osip_message_init(&raw);
  if (result != 0) return result;
  // Frees the partly built request on failure; release below hands a complete one to the caller.
  message_ptr request(raw);
  result = fill_request(request.get(), method, to, from, route, local_address);
  if (result != 0) return result;
  *out = request.release();
  return SIPUA_OK;
}

int generating_publish(osip_message_t** out, const char* to, const char* from, const char* route) {
  *out = nullptr;
  if (to != nullptr && to[0] == '\0') return SIPUA_BADPARAMETER;
  // An empty route is turned into null, so both forms mean that no route was given.
  if (route != nullptr && route[0] == '\0') route = nullptr;
  // The "UDP" has no effect on the Via, which names the stack's current transport.
  return generating_request_out_of_dialog(out, "PUBLISH", to, "UDP", from, route);
}

}  // namespace sipua
