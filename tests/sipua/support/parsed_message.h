// SIP messages for tests, parsed by libosip2 from literal text.
#pragma once

#include <memory>
#include <string>

#include "sipua/osip.h"

namespace sipua_test {

struct message_deleter {
  void operator()(osip_message_t* message) const { osip_message_free(message); }
};
using parsed_message = std::unique_ptr<osip_message_t, message_deleter>;

// Null when libosip2 cannot parse the text; needs libosip2's parser set up (parser_init or a running stack).
inline parsed_message parse_sip(const std::string& text) {
  osip_message_t* message = nullptr;
  if (osip_message_init(&message) != 0) return nullptr;
  if (osip_message_parse(message, text.data(), text.size()) != 0) {
    osip_message_free(message);
    return nullptr;
  }
  return parsed_message(message);
}

}  // namespace sipua_test
