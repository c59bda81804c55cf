// Client nonces: fresh random digits for every challenge answered, so that a server's nonce never meets the same
// cnonce twice (RFC 2617 section 3.2.2).
#include <sys/random.h>

#include "auth/auth.h"

namespace sipua {

namespace {

client_nonce_source injected_source = nullptr;

}  // namespace

void set_client_nonce_source(client_nonce_source source) { injected_source = source; }

int new_client_nonce(char out[kClientNonceDigits + 1]) {
  out[0] = '\0';
  if (injected_source != nullptr) {
    injected_source(out);
    out[kClientNonceDigits] = '\0';
    return 0;
  }
  unsigned char bytes[kClientNonceDigits / 2];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return -1;
  bytes_to_hex(bytes, sizeof bytes, out);
  return 0;
}

}  // namespace sipua
