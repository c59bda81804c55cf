// DTLS cookie generation and verification.
#include "transport/dtls_cookie.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

namespace sipua {

namespace {

// The HMAC key of every cookie, one for the whole process: each successful install_dtls_cookies
// overwrites it, so cookies handed out earlier no longer verify, on any context.
unsigned char cookie_secret[32];

bool cookie_for(SSL* ssl, unsigned char* cookie, unsigned int* length) {
  const char* peer = static_cast<const char*>(SSL_get_app_data(ssl));
  if (peer == nullptr) return false;
  return HMAC(EVP_sha256(), cookie_secret, sizeof cookie_secret, reinterpret_cast<const unsigned char*>(peer),
              std::strlen(peer), cookie, length) != nullptr;
}

int generate_cookie(SSL* ssl, unsigned char* cookie, unsigned int* length) { return cookie_for(ssl, cookie, length); }

// Nothing is kept per peer: the cookie is computed again from the peer's address and compared. The
// length check comes first, so CRYPTO_memcmp stays within the bytes written to `expected`.
int verify_cookie(SSL* ssl, const unsigned char* cookie, unsigned int length) {
  unsigned char expected[EVP_MAX_MD_SIZE];
  unsigned int expected_length = 0;
  return cookie_for(ssl, expected, &expected_length) && expected_length == length &&
         CRYPTO_memcmp(expected, cookie, length) == 0;
}

}  // namespace

bool install_dtls_cookies(SSL_CTX* context) {
  // Drawn before the callbacks are set, so a failure leaves the context without them.
  if (RAND_bytes(cookie_secret, sizeof cookie_secret) != 1) return false;
  SSL_CTX_set_cookie_generate_cb(context, generate_cookie);
  SSL_CTX_set_cookie_verify_cb(context, verify_cookie);
  return true;
}

}  // namespace sipua
