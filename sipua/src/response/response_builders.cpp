// The default answer to a request, and its completion for answers that establish a dialog.
#include "response/response_builders.h"

#include <strings.h>

#include <string>
#include <utility>

#include "core/osip_list_clone.h"
#include "core/sipua_internal.h"
#include "core/whole_headers.h"
#include "request/contact_builder.h"
#include "request/request_builders.h"
#include "response/options_capabilities.h"
#include "transport/transport.h"

namespace sipua {

namespace {

// Longest Contact that still takes a ";transport=" parameter.
constexpr size_t kContactWithTransportLimit = 1024;

// Builds answers in two stages. build_default_answer creates an empty message and
// fill_default_answer gives it a status line, the request's identifying headers, a To tag and the
// extras that depend on the method; the two public builders differ in whether those headers are
// copied or moved out of the request. For an answer that makes a dialog,
// complete_answer_that_establish_a_dialog then adds the route headers and a Contact, and it needs
// the Vias the first stage put in.
bool is_method(const osip_message_t* request, const char* method) {
  return request->sip_method != nullptr && strcmp(request->sip_method, method) == 0;
}

// Two pairs of status and method have their own wording, so they are tested before the general
// table: 481 to a NOTIFY speaks of a subscription, 481 to a BYE gets the table's phrase.
const char* reason_for(int status, const osip_message_t* request) {
  if (status == 481 && is_method(request, "NOTIFY")) return "Subscription Does Not Exist";
  if (status == 202 && is_method(request, "SUBSCRIBE")) return "Accepted subscription";
  return sipua_reason_phrase(status);
}

int set_status_line(osip_message_t* answer, int status, const osip_message_t* request) {
  char* version = osip_strdup("SIP/2.0");
  char* phrase = osip_strdup(reason_for(status, request));
  // Both strings are stored before either is checked for null, so when only one could be made it
  // is still freed together with the answer.
  osip_message_set_version(answer, version);
  osip_message_set_reason_phrase(answer, phrase);
  osip_message_set_status_code(answer, status);
  return version != nullptr && phrase != nullptr ? SIPUA_OK : SIPUA_NOMEM;
}

// A 100 alone goes out without a tag, so the dialog's tag is chosen by the answer that makes it.
int tag_to(osip_message_t* answer, const osip_dialog* dialog, int status) {
  // A To that already carries a tag belongs to a request inside a dialog, and the tag must come
  // back unchanged.
  if (tag_value(answer->to) != nullptr) return SIPUA_OK;
  // Comes before the test for 100, so even a 100 carries the tag once the dialog has one.
  if (dialog != nullptr && dialog->local_tag != nullptr) return add_tag(answer->to, dialog->local_tag);
  if (status == 100) return SIPUA_OK;
  char* tag = osip_to_tag_new_random();
  int result = tag != nullptr ? add_tag(answer->to, tag) : SIPUA_NOMEM;
  osip_free(tag);
  return result;
}

int copy_vias(osip_message_t* answer, osip_message_t* request) {
  return append_copies<osip_via_t>(&request->vias, &answer->vias, copy_via, osip_via_free);
}

const char* event_package_of(osip_message_t* request) {
  for (osip_header_t* header : elements_of<osip_header_t>(&request->headers)) {
    // The first Event header decides. One without a value counts as "presence", the same as having
    // no such header.
    if (header->hname != nullptr && strcasecmp(header->hname, "event") == 0)
      return header->hvalue != nullptr && header->hvalue[0] != '\0' ? header->hvalue : "presence";
  }
  return "presence";
}

// Stops at the first header that cannot be copied; those already copied stay in the answer and are
// freed with it.
int copy_headers(osip_message_t* answer, osip_message_t* request) {
  int result = copy_from(request->to, &answer->to);
  if (result == 0) result = copy_from(request->from, &answer->from);
  if (result == 0) result = copy_vias(answer, request);
  if (result == 0) result = copy_call_id(request->call_id, &answer->call_id);
  if (result == 0) result = copy_cseq(request->cseq, &answer->cseq);
  return result;
}

int take_headers(osip_message_t* answer, osip_message_t* request) {
  // Checked before anything moves, so this error leaves the request as it was.
  if (request->to == nullptr || request->from == nullptr || request->call_id == nullptr || request->cseq == nullptr)
    return SIPUA_BADPARAMETER;
  answer->to = std::exchange(request->to, nullptr);
  answer->from = std::exchange(request->from, nullptr);
  answer->vias = request->vias;
  // The assignment above copied only the list's head, so both messages point at the same nodes.
  // Emptying the request's list leaves the answer as their one owner; without it they would be
  // freed twice.
  osip_list_init(&request->vias);
  answer->call_id = std::exchange(request->call_id, nullptr);
  answer->cseq = std::exchange(request->cseq, nullptr);
  return SIPUA_OK;
}

// The order matters: the To must be in the answer before tag_to looks at it. The steps after a
// take read only the request's method and its general headers, which are not moved.
int fill_default_answer(osip_message_t* answer, const osip_dialog* dialog, int status, osip_message_t* request,
                        bool take) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  int result = set_status_line(answer, status, request);
  if (result == 0) result = take ? take_headers(answer, request) : copy_headers(answer, request);
  if (result == 0) result = tag_to(answer, dialog, status);
  if (result == 0 && is_method(request, "SUBSCRIBE")) result = add_header(answer, "Event", event_package_of(request));
  if (result == 0 && status >= 200 && is_method(request, "OPTIONS")) result = add_options_capabilities(answer);
  if (result == 0 && sipua_ctx.user_agent != nullptr) result = add_header(answer, "User-Agent", sipua_ctx.user_agent);
  return result;
}

int copy_record_routes(osip_message_t* answer, osip_message_t* request) {
  return append_copies<osip_record_route_t>(&request->record_routes, &answer->record_routes, copy_from, osip_from_free);
}

// Length of the Contact text <sip:user@host:port>.
size_t contact_text_length(const char* user, const contact_address& address) {
  // The extra 1 is the "@", which is left out together with an empty user. User "bob", a host of 8
  // characters and port 5060 give 7 + 4 + 8 + 4 = 23.
  size_t user_part = user[0] != '\0' ? strlen(user) + 1 : 0;
  return strlen("<sip::>") + user_part + address.host.size() + address.port.size();
}

int build_default_answer(osip_message_t** out, osip_dialog* dialog, int status, osip_message_t* request, bool take)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  *out = nullptr;
  if (request == nullptr) return SIPUA_BADPARAMETER;
  osip_message_t* created = nullptr;
  if (osip_message_init(&created) != 0) return SIPUA_NOMEM;
  // Owns the answer until it is complete, so a failed fill frees it and *out stays null.
  message_ptr answer(created);
  int result = fill_default_answer(answer.get(), dialog, status, request, take);
  if (result != 0) return result;
  *out = answer.release();
  return SIPUA_OK;
}

}  // namespace

int _sipua_build_response_default(osip_message_t** out, osip_dialog* dialog, int status, osip_message_t* request) {
  return build_default_answer(out, dialog, status, request, false);
}

// No dialog is passed, so a To without a tag gets a random one, except in a 100.
int build_answer_taking_headers(osip_message_t** out, int status, osip_message_t* request) {
  return build_default_answer(out, nullptr, status, request, true);
}

// Call it on an answer that already has its Vias, and with a request that still has its To, since
// the Contact's user comes from there. On an error the answer may already hold Record-Routes and
// stays the caller's to free.
int complete_answer_that_establish_a_dialog(osip_message_t* answer, osip_message_t* request) {
  if (sipua_ctx.fixed.transport == nullptr) return SIPUA_WRONG_STATE;
  int result = copy_record_routes(answer, request);
  if (result != 0) return result;

  const char* user = request->to != nullptr && request->to->url != nullptr && request->to->url->username != nullptr
                         ? request->to->url->username
                         : "";
  contact_address address;
  result = contact_address_of_dialog_answer(request, user, address);
  if (result != 0) return result;

  osip_via_t* via = nullptr;
  // The answer's top Via came from the request, so its protocol names the transport the request
  // arrived with, and the Contact repeats it.
  if (osip_message_get_via(answer, 0, &via) < 0 || via == nullptr || via->protocol == nullptr) return SIPUA_SYNTAXERROR;
  // A Contact too long for the parameter still goes out, just without it. The 23 characters above
  // plus 3 for UDP are far below the limit.
  bool transport_fits = contact_text_length(user, address) + strlen(via->protocol) < kContactWithTransportLimit;
  return add_contact(answer, user, address, transport_fits ? via->protocol : nullptr, nullptr);
}

}  // namespace sipua
