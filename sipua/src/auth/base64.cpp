// Standard Base64 (RFC 4648) for AKA nonces.
#include <osipparser2/osip_port.h>

#include <cstdlib>

#include "auth/auth.h"

namespace sipua {

namespace {

// Converts between bytes and Base64 text. The encoder picks its characters from this table, and
// the decoder turns them back into six-bit values through base64_val. Each direction returns a new
// osip_malloc buffer that the caller has to release, or null when no memory is left.
constexpr char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof(base64) == 65);

}  // namespace

// The padding sign gives -1, which ends decoding. A character outside the alphabet gives 0, the
// same as 'A', so it still counts as a digit of its group.
int base64_val(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -1;
  return 0;
}

char* base64_decode_string(const char* text, int length, int* out_length) {
  // The 8 spare bytes cover the rounding down and the closing zero: 6 characters reserve 4 + 8
  // bytes and fill 3 + 1 + 1.
  auto* bytes = static_cast<unsigned char*>(osip_malloc(static_cast<size_t>(length) * 3 / 4 + 8));
  if (bytes == nullptr) return nullptr;
  int written = 0;
  unsigned int group = 0;
  int in_group = 0;
  for (int i = 0; i < length; ++i) {
    int value = base64_val(text[i]);
    if (value < 0) break;
    // The first character ends up in the highest bits: "TWFu" is 19, 22, 5, 46, which makes
    // 0x4d616e, the bytes of "Man".
    group = (group << 6) | static_cast<unsigned int>(value);
    if (++in_group == 4) {
      bytes[written++] = static_cast<unsigned char>(group >> 16);
      bytes[written++] = static_cast<unsigned char>(group >> 8);
      bytes[written++] = static_cast<unsigned char>(group);
      group = 0;
      in_group = 0;
    }
  }
  // A short final group carries one byte in two characters, two bytes in three.
  if (in_group == 2) bytes[written++] = static_cast<unsigned char>(group >> 4);
  // Three characters hold 18 bits, and the lowest two are filler: "TWE=" leaves 79236, which gives
  // 77 and 97, "Ma".
  if (in_group == 3) {
    bytes[written++] = static_cast<unsigned char>(group >> 10);
    bytes[written++] = static_cast<unsigned char>(group >> 2);
  }
  // The closing zero is included in out_length.
  bytes[written++] = 0;
  if (out_length != nullptr) *out_length = written;
  return reinterpret_cast<char*>(bytes);
}

char* base64_encode_string(const unsigned char* bytes, int count, int* out_length) {
  // A started group takes four characters, so 4 bytes make (4 + 2) / 3 = 2 groups.
  auto* text = static_cast<char*>(osip_malloc(static_cast<size_t>((count + 2) / 3) * 4 + 1));
  if (text == nullptr) return nullptr;
  int written = 0;
  for (int i = 0; i < count; i += 3) {
    int left = count - i;
    unsigned int group = static_cast<unsigned int>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned int>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    text[written++] = base64[(group >> 18) & 0x3f];
    text[written++] = base64[(group >> 12) & 0x3f];
    // Padding marks the bytes that the last group lacks: "M" becomes "TQ==" and "Ma" becomes
    // "TWE=".
    text[written++] = left > 1 ? base64[(group >> 6) & 0x3f] : '=';
    text[written++] = left > 2 ? base64[group & 0x3f] : '=';
  }
  if (out_length != nullptr) *out_length = written;
  return text;
}

}  // namespace sipua
