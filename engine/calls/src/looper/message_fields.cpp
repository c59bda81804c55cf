// Reading the fields of an event's messages.
#include "looper/message_fields.h"

#include <osipparser2/osip_parser.h>

#include <charconv>
#include <cstring>

namespace engine {
namespace {

// A null text matches nothing, so a message whose method is missing fails each method test and
// does not crash the compare.
bool same_text(const char* text, const char* expected) {
  return text != nullptr && osip_strcasecmp(text, expected) == 0;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // A non-blank was found above, so the backward search succeeds too: " 60\t" has first 1 and last
  // 2, giving the two characters "60".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string without_quotes(const char* text) {
  std::string_view value = text != nullptr ? text : "";
  // The size test keeps a lone quote character as it is: it would otherwise count as both the
  // opening and the closing quote.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

int status_of(const osip_message_t* response) { return response != nullptr ? response->status_code : 0; }

// The CSeq repeats the request's method in its response, so this works for both kinds of message,
// while method_is reads the request line.
bool cseq_method_is(const osip_message_t* message, const char* method) {
  return message != nullptr && message->cseq != nullptr && same_text(message->cseq->method, method);
}

bool method_is(const osip_message_t* request, const char* method) {
  return request != nullptr && same_text(request->sip_method, method);
}

std::optional<std::string_view> header_value(const osip_message_t* message, const char* name) {
  if (message == nullptr) return std::nullopt;
  osip_header_t* header = nullptr;
  osip_message_header_get_byname(message, name, 0, &header);
  if (header == nullptr || header->hvalue == nullptr) return std::nullopt;
  // The view points into the message's own text: it is valid only while the event is, and callers
  // that keep it must copy it.
  return std::string_view(header->hvalue);
}

std::optional<int> decimal_value(std::string_view text) {
  const std::string_view digits = trimmed(text);
  // Signs fail here as well: "-1" and "+5" give none.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int value = 0;
  // An overlong number is reported as an error and does not wrap: "4294967296" gives none, where
  // 32-bit wrapping would give 0 and read as an un-registration.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool expires_reads_zero(const osip_message_t* message) {
  const auto value = header_value(message, "expires");
  // An empty optional never equals 0, so "abc" is not taken for zero, while "0" and "000" are.
  return value && decimal_value(*value) == 0;
}

std::optional<std::string_view> first_body(const osip_message_t* message) {
  if (message == nullptr) return std::nullopt;
  osip_body_t* body = nullptr;
  osip_message_get_body(const_cast<osip_message_t*>(message), 0, &body);
  if (body == nullptr || body->body == nullptr || body->length == 0) return std::nullopt;
  return std::string_view(body->body, body->length);
}

std::optional<std::string> challenge_realm(const osip_message_t* response) {
  if (response == nullptr) return std::nullopt;
  osip_proxy_authenticate_t* proxy = nullptr;
  osip_message_get_proxy_authenticate(response, 0, &proxy);
  if (proxy != nullptr) return without_quotes(proxy->realm);
  osip_www_authenticate_t* www = nullptr;
  osip_message_get_www_authenticate(response, 0, &www);
  if (www != nullptr) return without_quotes(www->realm);
  return std::nullopt;
}

}  // namespace engine
