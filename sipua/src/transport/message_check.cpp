// Screening of received messages for the values the stack relies on, which libosip2's parser lets through.
#include "transport/message_check.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "response/response_builders.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Numbers the stack reads with atoi: plain digits that fit a signed 32-bit value.
bool plain_number(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  long long value = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (!isdigit(static_cast<unsigned char>(*digit))) return false;
    value = value * 10 + (*digit - '0');
    // Checked after every digit, so `value` is at most INT_MAX before the next multiplication and
    // cannot overflow: "2147483647" passes, "2147483648" is refused at its last digit.
    if (value > INT_MAX) return false;
  }
  return true;
}

bool absent_or_plain_number(const char* text) { return text == nullptr || plain_number(text); }

// RFC 2543 peers may still send a date, which the stack reads as no number at all; a number must fit.
bool absent_date_or_plain_number(const char* text) {
  if (text == nullptr) return true;
  // A sign counts as the start of a number, so "-1" reaches plain_number and is refused there.
  // Text starting with a letter passes as a date, and so does an empty value.
  bool numeric = isdigit(static_cast<unsigned char>(*text)) || *text == '-' || *text == '+';
  return !numeric || plain_number(text);
}

// Null means the header is absent, "" that it has no value: an empty Max-Forwards is therefore
// refused, while a missing one passes. Only the first header of that name is read.
const char* header_text(osip_message_t* message, const char* name) {
  osip_header_t* header = nullptr;
  if (osip_message_header_get_byname(message, name, 0, &header) < 0 || header == nullptr) return nullptr;
  return header->hvalue != nullptr ? header->hvalue : "";
}

// Must hold before well_formed runs, which reads the CSeq number and method without null checks.
bool answerable(const osip_message_t* message) {
  return !osip_list_eol(&message->vias, 0) && message->from != nullptr && message->to != nullptr &&
         message->call_id != nullptr && message->call_id->number != nullptr && message->cseq != nullptr &&
         message->cseq->number != nullptr && message->cseq->method != nullptr;
}

bool well_formed(osip_message_t* message) {
  if (message->sip_version == nullptr || strcasecmp(message->sip_version, "SIP/2.0") != 0) return false;
  if (!plain_number(message->cseq->number)) return false;
  // Answers have their status range checked, 100 to 699. Requests must repeat their method in
  // CSeq, compared with case: an INVITE with "1 invite" is malformed.
  if (MSG_IS_RESPONSE(message)) {
    if (message->status_code < 100 || message->status_code > 699) return false;
  } else if (strcmp(message->cseq->method, message->sip_method) != 0) {
    return false;
  }
  const char* content_length = message->content_length != nullptr ? message->content_length->value : nullptr;
  return absent_or_plain_number(content_length) && absent_or_plain_number(header_text(message, "max-forwards")) &&
         absent_date_or_plain_number(header_text(message, "expires"));
}

// The global lock covers both building and sending. Without the lock, or when the 400 cannot be
// built, the request simply gets no answer; it still goes no further, since the caller returns
// false either way.
void answer_bad_request(osip_message_t* request, int socket) {
  if (sipua_lock() != 0) return;
  osip_message_t* answer = nullptr;
  if (_sipua_build_response_default(&answer, nullptr, 400, request) == 0) {
    osip_message_set_content_length(answer, "0");
    _sipua_send_message(nullptr, answer, nullptr, 0, socket);
    osip_message_free(answer);
  }
  sipua_unlock();
}

}  // namespace

bool sipua_screen_received_message(osip_message_t* message, int socket) {
  if (!answerable(message)) {
    SIPUA_TRACE(trace_warning, "sipua: message without Via, From, To, Call-ID or CSeq dropped\n");
    return false;
  }
  if (well_formed(message)) return true;
  if (MSG_IS_RESPONSE(message)) {
    SIPUA_TRACE(trace_warning, "sipua: malformed answer dropped\n");
  } else {
    SIPUA_TRACE(trace_warning, "sipua: malformed request answered 400\n");
    answer_bad_request(message, socket);
  }
  return false;
}

}  // namespace sipua
