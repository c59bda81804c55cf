// Reading an offer's media line: rtpmaps, encoding names, order tokens.
#include "sdp/sdp_media_scan.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/osip_list_range.h"
#include "engine/calls/sdp.h"

namespace engine {

// Picks apart the attributes of an offer's media line and the codec order texts. An attribute
// found by rtpmap_of can go to encoding_name for its codec name, and order_tokens supplies the
// words that list_holds compares. Lookups that fail give null, an empty view or -1 instead of an
// error. The views returned point into the SDP's strings and last only as long as those do.
const sdp_attribute_t* rtpmap_of(const sdp_media_t* media, const char* payload) {
  if (media == nullptr || payload == nullptr) return nullptr;
  const std::string_view wanted(payload);
  for (const sdp_attribute_t* attribute : sipua::elements_of<sdp_attribute_t>(&media->a_attributes)) {
    if (attribute->a_att_field == nullptr || std::strcmp(attribute->a_att_field, "rtpmap") != 0) continue;
    if (attribute->a_att_value == nullptr) continue;
    std::string_view value(attribute->a_att_value);
    if (value.substr(0, value.find(' ')) == wanted) return attribute;
  }
  return nullptr;
}

std::string_view encoding_name(const sdp_attribute_t* rtpmap) {
  if (rtpmap == nullptr || rtpmap->a_att_value == nullptr) return {};
  std::string_view value(rtpmap->a_att_value);
  std::size_t space = value.find(' ');
  if (space == std::string_view::npos) return {};
  value.remove_prefix(space);
  // A value of "96" followed only by blanks has no name; the clamp to the size keeps remove_prefix
  // within the view and leaves it empty.
  value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
  return value.substr(0, value.find_first_of("/ "));
}

std::string attribute_line(const sdp_attribute_t* attribute) {
  std::string line = "a=";
  line += attribute->a_att_field != nullptr ? attribute->a_att_field : "";
  if (attribute->a_att_value != nullptr) line.append(":").append(attribute->a_att_value);
  return line + "\r\n";
}

std::vector<std::string> order_tokens(const char* order) {
  std::vector<std::string> tokens;
  if (order == nullptr) return tokens;
  // Reading stops at the NUL or at the size limit, so a longer text may be cut within a token.
  std::string_view text(order, strnlen(order, kCodecOrderReadSize));
  while (!text.empty()) {
    std::size_t blank = text.find(' ');
    // A blank at position 0 is a leading or repeated one and gives no token.
    if (blank != 0) tokens.emplace_back(text.substr(0, blank));
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return tokens;
}

bool order_has_token(const char* order) {
  return order != nullptr && std::string_view(order, strnlen(order, kCodecOrderReadSize)).find_first_not_of(" \r\n") !=
                                 std::string_view::npos;
}

bool equals_without_case(std::string_view one, std::string_view other) {
  // Views need not end in a NUL, so equal sizes are required first and then bound the comparison.
  return one.size() == other.size() && strncasecmp(one.data(), other.data(), one.size()) == 0;
}

long payload_number(const char* payload) {
  char* end = nullptr;
  long number = std::strtol(payload, &end, 10);
  // Text without digits or with a tail, such as "96x", gives -1, as does a negative number.
  return end != payload && *end == '\0' && number >= 0 ? number : -1;
}

bool is_static_payload(const char* payload) {
  constexpr long kFirstDynamicPayload = 96;
  long number = payload_number(payload);
  return number >= 0 && number < kFirstDynamicPayload;
}

bool list_holds(const char* list, const char* payload) {
  const std::vector<std::string> tokens = order_tokens(list);
  return std::find(tokens.begin(), tokens.end(), payload) != tokens.end();
}

}  // namespace engine
