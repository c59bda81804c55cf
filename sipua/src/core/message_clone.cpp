// Whole copies of libosip2 messages.
#include <cstring>

#include "core/osip.h"
#include "sipua/sipua.h"

namespace sipua {

namespace {

// The message printed from its parts rather than from the text it keeps; its own state is left as it was.
int print_parts(osip_message_t* message, text_ptr* out) {
  const int kept = message->message_property;
  message->message_property = 2;
  char* text = nullptr;
  size_t length = 0;
  int result = osip_message_to_str(message, &text, &length);
  message->message_property = kept;
  out->reset(text);
  return result;
}

}  // namespace

int clone_message(osip_message_t* source, message_ptr* out) {
  out->reset();
  osip_message_t* raw = nullptr;
  int result = osip_message_clone(source, &raw);
  if (result != 0) return result;
  message_ptr copy(raw);
  if (source->message != nullptr && raw->message == nullptr) return SIPUA_NOMEM;
  text_ptr expected;
  result = print_parts(source, &expected);
  if (result == SIPUA_NOMEM) return result;
  // A source that cannot be printed leaves nothing to compare the copy with; it is kept as libosip2 made it.
  if (result == 0) {
    text_ptr copied;
    if (print_parts(raw, &copied) != 0 || std::strcmp(expected.get(), copied.get()) != 0) return SIPUA_NOMEM;
  }
  *out = std::move(copy);
  return SIPUA_OK;
}

}  // namespace sipua
