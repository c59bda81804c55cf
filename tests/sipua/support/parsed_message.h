// SIP messages for tests, parsed by libosip2 from literal text and printed back.
#pragma once

#include <memory>
#include <string>

#include "core/osip.h"
#include "dialog/dialog.h"

namespace sipua_test {

using parsed_message = sipua::message_ptr;

// Null when libosip2 cannot parse the text; needs libosip2's parser set up (parser_init or a running stack).
inline parsed_message parse_sip(const std::string& text) {
  osip_message_t* message = nullptr;
  if (osip_message_init(&message) != 0) return nullptr;
  parsed_message owned(message);
  if (osip_message_parse(message, text.data(), text.size()) != 0) return nullptr;
  return owned;
}

// The message as it goes on the wire; empty when libosip2 cannot print it.
inline std::string text_of(osip_message_t* message) {
  char* text = nullptr;
  size_t length = 0;
  if (message == nullptr || osip_message_to_str(message, &text, &length) != 0) return "";
  std::string result(text, length);
  osip_free(text);
  return result;
}

struct dialog_deleter {
  void operator()(sipua::osip_dialog* dialog) const { sipua::osip_dialog_free(dialog); }
};
using dialog_ptr = std::unique_ptr<sipua::osip_dialog, dialog_deleter>;

}  // namespace sipua_test
