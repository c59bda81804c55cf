// A formatter into a buffer that grows until the text fits.
#include <cstdarg>
#include <cstdio>

#include "address/address_discovery.h"

namespace sipua {

namespace {

constexpr int kFirstSize = 100;

}  // namespace

char* strdup_printf(const char* format, ...) {
  int size = kFirstSize;
  auto* text = static_cast<char*>(osip_malloc(size));
  while (text != nullptr) {
    va_list values;
    va_start(values, format);
    int length = std::vsnprintf(text, size, format, values);
    va_end(values);
    if (length >= 0 && length < size) return text;
    // vsnprintf tells the length it needs; its failures (bad characters) come back at every size.
    if (length < 0) {
      osip_free(text);
      return nullptr;
    }
    size = length + 1;
    auto* grown = static_cast<char*>(osip_realloc(text, size));
    if (grown == nullptr) osip_free(text);
    text = grown;
  }
  return nullptr;
}

}  // namespace sipua
