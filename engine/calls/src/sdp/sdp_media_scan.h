// Reading an offer's media line: the rtpmap of a payload, its encoding name, and the tokens of an order text.
//
// The attributes returned point into the media line and stay the SDP's. Locks: none.
#pragma once

#include <osipparser2/sdp_message.h>

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The first "rtpmap" attribute whose value's first word is the payload; null when none.
const sdp_attribute_t* rtpmap_of(const sdp_media_t* media, const char* payload);
// The encoding name of an rtpmap value ("96 G726-32/8000" gives "G726-32"); empty for null or a value without one.
std::string_view encoding_name(const sdp_attribute_t* rtpmap);
// The attribute's line "a=field:value" with CR LF (or "a=field" with CR LF without value).
std::string attribute_line(const sdp_attribute_t* attribute);
// The tokens of at most kCodecOrderReadSize bytes of an order text, split at blanks only (the last keeps its CR LF).
std::vector<std::string> order_tokens(const char* order);
// True when the text holds any character other than blanks, CR and LF.
bool order_has_token(const char* order);
bool equals_without_case(std::string_view one, std::string_view other);
// The payload's number, -1 for a text that is not a decimal number.
long payload_number(const char* payload);
// True for payload numbers with a fixed meaning (below 96); the others mean what their rtpmap names.
bool is_static_payload(const char* payload);
// True when the blank-separated list holds the payload.
bool list_holds(const char* list, const char* payload);

}  // namespace engine
