// HTTP digest computations of RFC 2617 (section 3.2.2) over libosip2's MD5.
#include <osipparser2/osip_md5.h>
#include <strings.h>

#include <cstring>

#include "auth/auth.h"

namespace sipua {

namespace {

// MD5 over the concatenation of texts, each given as is (none may be null).
class md5_digest {
 public:
  md5_digest() { osip_MD5Init(&context_); }
  md5_digest& add(const char* text) { return add(reinterpret_cast<const unsigned char*>(text), std::strlen(text)); }
  md5_digest& add(const char* text, size_t count) { return add(reinterpret_cast<const unsigned char*>(text), count); }
  md5_digest& add(const unsigned char* bytes, size_t count) {
    osip_MD5Update(&context_, const_cast<unsigned char*>(bytes), static_cast<unsigned int>(count));
    return *this;
  }
  // Ends the MD5 context, so one object yields one digest.
  void finish(HASH out) { osip_MD5Final(out, &context_); }
  void finish_hex(char out[33]) {
    HASH bytes;
    finish(bytes);
    CvtHex(bytes, out);
  }

 private:
  osip_MD5_CTX context_;
};

// A missing part is hashed as an empty text, but its colon stays.
const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// A null text matches no name, so a missing algorithm means plain MD5 and a missing qop the short
// response.
bool names(const char* text, const char* name) { return text != nullptr && strcasecmp(text, name) == 0; }

}  // namespace

// Hashes user:realm:secret. For md5-sess that digest is hashed again with both nonces, which ties
// the result to one nonce and cnonce pair; any other algorithm name gets the first digest.
void DigestCalcHA1(const char* algorithm, const char* user, const char* realm, const char* secret, const char* nonce,
                   const char* cnonce, char out[33]) {
  HASH first;
  md5_digest().add(or_empty(user)).add(":").add(or_empty(realm)).add(":").add(or_empty(secret)).finish(first);
  if (!names(algorithm, "md5-sess")) {
    CvtHex(first, out);
    return;
  }
  // The session key hashes the raw bytes of the first digest, as RFC 2617's own example code does.
  md5_digest().add(first, sizeof first).add(":").add(or_empty(nonce)).add(":").add(or_empty(cnonce)).finish_hex(out);
}

// Hashes HA1, the nonce and HA2, where HA2 covers the method and the URI. Both hashes go in as
// exactly 32 digits.
void DigestCalcResponse(const char ha1[33], const char* nonce, const char* nonce_count, const char* cnonce,
                        const char* qop, int aka, const char* method, const char* digest_uri,
                        const char entity_hash[33], char out[33]) {
  HASHHEX ha2;
  md5_digest second;
  second.add(or_empty(method)).add(":").add(or_empty(digest_uri));
  // entity_hash is read only for auth-int, so it may be null otherwise.
  if (names(qop, "auth-int")) second.add(":").add(entity_hash, 32);
  second.finish_hex(ha2);

  md5_digest response;
  response.add(ha1, 32).add(":").add(or_empty(nonce)).add(":");
  // Without a known qop, or with aka set, the count, cnonce and qop are left out, giving
  // ha1:nonce:ha2. The qop is hashed in the caller's spelling, although the comparison ignores
  // case.
  if ((names(qop, "auth") || names(qop, "auth-int")) && aka == 0)
    response.add(or_empty(nonce_count)).add(":").add(or_empty(cnonce)).add(":").add(qop).add(":");
  response.add(ha2, 32).finish_hex(out);
}

}  // namespace sipua
