// Stateless cookies of the DTLS server side (RFC 6347 4.2.1): an HMAC of the peer's address under a secret made
// when the transport opens.
#pragma once

#include <openssl/ssl.h>

namespace sipua {

// Installs the cookie callbacks on a DTLS server context and draws a new secret; false when no secret could
// be drawn. The peer's address is read from the SSL object's app data, a null-terminated "address:port" text
// that must live as long as the SSL object.
bool install_dtls_cookies(SSL_CTX* context);

}  // namespace sipua
