// Screening of received messages for the values the stack relies on, which libosip2's parser lets through.
#include "stack/message_check.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "common/osip_list_range.h"
#include "core/sipua_internal.h"
#include "response/response_builders.h"

namespace sipua {

namespace {

// Numbers the stack reads with atoi: plain digits that fit a signed 32-bit value.
bool plain_number(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  long long value = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (!isdigit(static_cast<unsigned char>(*digit))) return false;
    value = value * 10 + (*digit - '0');
    if (value > INT_MAX) return false;
  }
  return true;
}

bool absent_or_plain_number(const char* text) { return text == nullptr || plain_number(text); }

// RFC 2543 peers may still send a date, which the stack reads as no number at all; a number must fit.
bool absent_date_or_plain_number(const char* text) {
  if (text == nullptr) return true;
  bool numeric = isdigit(static_cast<unsigned char>(*text)) || *text == '-' || *text == '+';
  return !numeric || plain_number(text);
}

const char* header_text(osip_message_t* message, const char* name) {
  osip_header_t* header = nullptr;
  if (osip_message_header_get_byname(message, name, 0, &header) < 0 || header == nullptr) return nullptr;
  return header->hvalue != nullptr ? header->hvalue : "";
}

bool answerable(const osip_message_t* message) {
  return !osip_list_eol(&message->vias, 0) && message->from != nullptr && message->to != nullptr &&
         message->call_id != nullptr && message->call_id->number != nullptr && message->cseq != nullptr &&
         message->cseq->number != nullptr && message->cseq->method != nullptr;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         strncasecmp(text.data() + text.size() - tail.size(), tail.data(), tail.size()) == 0;
}

// Whether the host stands right after a scheme or a user part somewhere in the text, that is without brackets.
bool written_without_brackets(std::string_view raw, const char* host) {
  for (size_t at = raw.find(host); at != std::string_view::npos; at = raw.find(host, at + 1)) {
    std::string_view before = raw.substr(0, at);
    if (ends_with_ignoring_case(before, "@") || ends_with_ignoring_case(before, "sip:") ||
        ends_with_ignoring_case(before, "sips:"))
      return true;
  }
  return false;
}

// RFC 3261's grammar let the "::" of an IPv6 address run into the colon before an IPv4 tail ("2001:db8:::192.0.2.1");
// RFC 5118 4.10 asks receivers to take that as the address without the third colon (RFC 5954 mends the grammar).
// The host as inet_pton reads it: only that form changes.
std::string without_third_colon(std::string_view host) {
  std::string text(host);
  size_t at = host.find(":::");
  if (at == std::string_view::npos) return text;
  std::string_view tail = host.substr(at + 3);
  if (tail.find(':') == std::string_view::npos && tail.find('.') != std::string_view::npos) text.erase(at, 1);
  return text;
}

bool ipv6_address(std::string_view host) {
  in6_addr address{};
  return inet_pton(AF_INET6, without_third_colon(host).c_str(), &address) == 1;
}

// An IPv6 host stands in brackets (RFC 3261 25.1, IPv6reference). libosip2 drops the brackets and reads the last
// group of an unbracketed address as a port, so only the raw text tells the two apart.
bool host_well_written(const osip_uri_t* uri, std::string_view raw) {
  if (uri == nullptr || uri->host == nullptr || std::strchr(uri->host, ':') == nullptr) return true;
  return ipv6_address(uri->host) && !written_without_brackets(raw, uri->host);
}

// libosip2 reads an unbracketed IPv6 sent-by as a host up to its first colon and the rest as the port, so a port
// that is no number is how such a Via shows; the answer could go nowhere. A bracketed one must be an address.
bool top_via_well_written(const osip_message_t* request) {
  auto* via = static_cast<const osip_via_t*>(osip_list_get(&request->vias, 0));
  if (via == nullptr || !absent_or_plain_number(via->port)) return false;
  return via->host == nullptr || std::strchr(via->host, ':') == nullptr || ipv6_address(via->host);
}

bool hosts_well_written(const osip_message_t* request, std::string_view raw) {
  if (!top_via_well_written(request)) return false;
  if (!host_well_written(request->req_uri, raw) || !host_well_written(request->from->url, raw) ||
      !host_well_written(request->to->url, raw))
    return false;
  for (const osip_contact_t* contact : elements_of<osip_contact_t>(&request->contacts))
    if (!host_well_written(contact->url, raw)) return false;
  return true;
}

bool well_formed(osip_message_t* message, std::string_view raw) {
  if (message->sip_version == nullptr || strcasecmp(message->sip_version, "SIP/2.0") != 0) return false;
  if (!plain_number(message->cseq->number)) return false;
  if (MSG_IS_RESPONSE(message)) {
    if (message->status_code < 100 || message->status_code > 699) return false;
  } else if (strcmp(message->cseq->method, message->sip_method) != 0 || !hosts_well_written(message, raw)) {
    return false;
  }
  const char* content_length = message->content_length != nullptr ? message->content_length->value : nullptr;
  return absent_or_plain_number(content_length) && absent_or_plain_number(header_text(message, "max-forwards")) &&
         absent_date_or_plain_number(header_text(message, "expires"));
}

void answer_bad_request(osip_message_t* request, int socket) {
  if (sipua_lock() != 0) return;
  osip_message_t* answer = nullptr;
  if (_sipua_build_response_default(&answer, nullptr, 400, request) == 0) {
    message_ptr owned(answer);
    osip_message_set_content_length(answer, "0");
    send_message(nullptr, answer, nullptr, 0, socket);
  }
  sipua_unlock();
}

// A Contact becomes the target of the requests we send, which the resolver only finds in the two-colon form. Other
// hosts are left as the peer wrote them: From, To and Via go back in our answers.
void write_contacts_with_two_colons(osip_message_t* message) {
  for (osip_contact_t* contact : elements_of<osip_contact_t>(&message->contacts)) {
    if (contact->url == nullptr || contact->url->host == nullptr) continue;
    std::string host = without_third_colon(contact->url->host);
    if (host == contact->url->host) continue;
    char* copy = osip_strdup(host.c_str());
    if (copy == nullptr) continue;
    osip_free(contact->url->host);
    contact->url->host = copy;
  }
}

void drop_received_params(osip_list_t* params) {
  osip_list_iterator_t position;
  auto* param = static_cast<osip_generic_param_t*>(osip_list_get_first(params, &position));
  while (osip_list_iterator_has_elem(position)) {
    if (param->gname != nullptr && strcasecmp(param->gname, "received") == 0) {
      osip_generic_param_free(param);
      param = static_cast<osip_generic_param_t*>(osip_list_iterator_remove(&position));
    } else {
      param = static_cast<osip_generic_param_t*>(osip_list_get_next(&position));
    }
  }
}

}  // namespace

void record_request_source(osip_message_t* message, const char* host, int port) {
  osip_via_t* via = nullptr;
  if (!MSG_IS_REQUEST(message) || osip_message_get_via(message, 0, &via) < 0 || via == nullptr || via->host == nullptr)
    return;
  osip_generic_param_t* rport = find_param(&via->via_params, "rport");
  if (rport != nullptr && rport->gvalue == nullptr) rport->gvalue = osip_strdup(std::to_string(port).c_str());
  // A sent-by port that is no number cannot take the 400 such a request gets: the source port stands in for it.
  if (rport == nullptr && !absent_or_plain_number(via->port))
    osip_via_param_add(via, osip_strdup("rport"), osip_strdup(std::to_string(port).c_str()));
  if (find_param(&via->via_params, "received") == nullptr && strcmp(via->host, host) == 0) return;
  drop_received_params(&via->via_params);
  osip_via_set_received(via, osip_strdup(host));
}

bool sipua_screen_received_message(osip_message_t* message, std::string_view raw, int socket) {
  if (!answerable(message)) {
    SIPUA_TRACE(trace_warning, "sipua: message without Via, From, To, Call-ID or CSeq dropped\n");
    return false;
  }
  if (well_formed(message, raw)) {
    write_contacts_with_two_colons(message);
    return true;
  }
  if (MSG_IS_RESPONSE(message)) {
    SIPUA_TRACE(trace_warning, "sipua: malformed answer dropped\n");
  } else {
    SIPUA_TRACE(trace_warning, "sipua: malformed request answered 400\n");
    answer_bad_request(message, socket);
  }
  return false;
}

}  // namespace sipua
