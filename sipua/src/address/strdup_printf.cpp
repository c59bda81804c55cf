// A formatter into a buffer that grows until the text fits.
#include <cstdarg>
#include <cstdio>

#include "address/address_discovery.h"
#include "core/osip.h"

namespace sipua {

namespace {

constexpr int kFirstSize = 100;

}  // namespace

char* strdup_printf(const char* format, ...) {
  int size = kFirstSize;
  text_ptr text(static_cast<char*>(osip_malloc(size)));
  while (text != nullptr) {
    va_list values;
    va_start(values, format);
    int length = std::vsnprintf(text.get(), size, format, values);
    va_end(values);
    if (length >= 0 && length < size) return text.release();
    // vsnprintf tells the length it needs; its failures (bad characters) come back at every size.
    if (length < 0) return nullptr;
    size = length + 1;
    auto* grown = static_cast<char*>(osip_realloc(text.get(), size));
    if (grown == nullptr) return nullptr;
    // realloc has taken the old block over: it must not be freed again.
    static_cast<void>(text.release());
    text.reset(grown);
  }
  return nullptr;
}

}  // namespace sipua
