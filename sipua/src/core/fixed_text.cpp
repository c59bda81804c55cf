// Copies into the stack's fixed-width text fields.
#include <cstring>

#include "core/sipua_internal.h"

namespace sipua {

void copy_text(char* field, size_t width, const char* text) {
  if (width == 0) return;
  size_t length = text != nullptr ? strnlen(text, width - 1) : 0;
  if (length > 0) std::memcpy(field, text, length);
  field[length] = '\0';
}

}  // namespace sipua
