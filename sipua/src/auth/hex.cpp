// Lower-case hexadecimal text of digests.
#include <cstddef>

#include "auth/auth.h"

namespace sipua {

namespace {
// Writes bytes as lower-case hexadecimal text, high half first, so 0x4f becomes "4f"; the target
// needs two characters a byte and one for the closing zero.
constexpr char hexa[] = "0123456789abcdef";
static_assert(sizeof(hexa) == 17);
}  // namespace

void bytes_to_hex(const unsigned char* bytes, int count, char* hex) {
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    hex[i * 2] = hexa[bytes[i] >> 4];
    hex[i * 2 + 1] = hexa[bytes[i] & 0x0f];
  }
  hex[std::ptrdiff_t{count} * 2] = '\0';
}

void CvtHex(const unsigned char bin[16], char hex[33]) { bytes_to_hex(bin, 16, hex); }

}  // namespace sipua
