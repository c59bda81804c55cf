// A From or To header rendered as text into a fixed field.
//
// Lock: none; the header belongs to a message the caller keeps alive.
#pragma once

#include <osipparser2/osip_message.h>
#include <osipparser2/osip_port.h>

#include <cstdlib>

#include "common/fixed_text.h"

namespace engine {

// The header as the parser renders it (display name, URI in angle brackets, parameters), cut to the field; the
// field is left as it was when there is no header or it cannot be rendered.
template <std::size_t N>
void copy_rendered_header(char (&field)[N], const osip_from_t* header) {
  char* text = nullptr;
  if (header == nullptr || osip_from_to_str(header, &text) != 0 || text == nullptr) return;
  tvx::copy_text(field, text);
  osip_free(text);
}

}  // namespace engine
