// SIP messages for tests, parsed by libosip2 from literal text.
#pragma once

#include <memory>
#include <string>

#include "dialog/dialog.h"
#include "core/osip.h"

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

struct dialog_deleter {
  void operator()(sipua::osip_dialog* dialog) const { sipua::osip_dialog_free(dialog); }
};
using dialog_ptr = std::unique_ptr<sipua::osip_dialog, dialog_deleter>;

}  // namespace sipua_test
