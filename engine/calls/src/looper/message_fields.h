// What the SIP event thread reads of the messages inside an event. The messages stay the event's; nothing here
// changes them or needs the stack's lock.
#pragma once

#include <osipparser2/osip_message.h>

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The status code of a response, 0 for none.
int status_of(const osip_message_t* response);
// True when the message's CSeq method is `method` (without case).
bool cseq_method_is(const osip_message_t* message, const char* method);
// True when the request's method is `method` (without case).
bool method_is(const osip_message_t* request, const char* method);
// The value of the first header named `name` (without case); none when the header or its value is missing.
std::optional<std::string_view> header_value(const osip_message_t* message, const char* name);
// The value read as a decimal number: digits only, blanks around them allowed; none for anything else or a value
// past the int range.
std::optional<int> decimal_value(std::string_view text);
// True when the "expires" header is present and reads 0.
bool expires_reads_zero(const osip_message_t* message);
// The first body's text, none when there is no body or it is empty.
std::optional<std::string_view> first_body(const osip_message_t* message);
// The realm of the response's first Proxy-Authenticate header, else of its first WWW-Authenticate header, without
// quotes ("" when the header has none); none when the response has neither header.
std::optional<std::string> challenge_realm(const osip_message_t* response);

}  // namespace engine
