// Authorization and Proxy-Authorization headers answering a digest or AKA challenge (RFC 2617, RFC 3310).
#include <osipparser2/osip_port.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "auth/auth.h"
#include "core/osip.h"
#include "core/trace.h"
#include "sipua/sipua.h"

namespace sipua {

namespace {

// AKA versions double as the algorithm's number; 0 is plain MD5.
enum digest_algorithm : int { kMd5 = 0, kAkaV1 = 1, kAkaV2 = 2, kUnsupported = -1 };

// Indexed by digest_algorithm, so the order must follow its values; kUnsupported is -1 and must
// never be used as an index.
constexpr const char* kAlgorithmNames[] = {"MD5", "AKAv1-MD5", "AKAv2-MD5"};

// The text without one pair of enclosing double quotes; empty for null.
std::string unquoted(const char* text) {
  if (text == nullptr) return "";
  size_t length = std::strlen(text);
  // The length test keeps a lone quote character from being taken as both the opening and the
  // closing one.
  if (length >= 2 && text[0] == '"' && text[length - 1] == '"') return std::string(text + 1, length - 2);
  return text;
}

// A challenge that names no algorithm means MD5, the default of RFC 2617. Quotes and case do not
// matter, so "akav1-md5" in quotes gives kAkaV1, while MD5-sess matches no name and is
// unsupported.
digest_algorithm algorithm_of(const char* named) {
  if (named == nullptr) return kMd5;
  const std::string name = unquoted(named);
  for (int i = kMd5; i <= kAkaV2; ++i)
    if (strcasecmp(name.c_str(), kAlgorithmNames[i]) == 0) return static_cast<digest_algorithm>(i);
  return kUnsupported;
}

// The server's qop options count only when they name something ("" and short junk do not).
bool qop_offered(const char* options) { return options != nullptr && std::strlen(options) > 3; }

// Sets a header field to a new text; false without memory (the text is then not allocated).
bool set_text(void (*setter)(osip_authorization_t*, char*), osip_authorization_t* header, char* text) {
  if (text == nullptr) return false;
  // The setter stores the pointer itself, so the text now belongs to the header and is freed with
  // it.
  setter(header, text);
  return true;
}

// A null value counts as success and leaves the field unset, which is how a challenge without
// opaque or realm passes through. False therefore means only that memory ran out.
bool set_copy(void (*setter)(osip_authorization_t*, char*), osip_authorization_t* header, const char* value) {
  return value == nullptr || set_text(setter, header, osip_strdup(value));
}

// Borrows every pointer for the length of one call and owns nothing. Both public builders fill it
// by position, so a change in the order of the fields must be made there too.
struct answer_request {
  osip_www_authenticate_t* challenge;
  const char* digest_uri;
  const char* username;
  const char* password;
  const char* ha1;
  const char* method;
  const char* cnonce;
  int nonce_count;
};

// Fields copied from the challenge or named by the request; false without memory.
bool fill_fields(osip_authorization_t* header, const answer_request& request, digest_algorithm algorithm, bool with_qop,
                 const char* nonce_count) {
  osip_www_authenticate_t* challenge = request.challenge;
  // Realm, nonce and opaque are copied just as the challenge holds them, quotes included, while
  // username and URI arrive bare and get their quotes here. The chain stops at the first failure;
  // what was already set belongs to the header and goes with it.
  bool filled = set_copy(osip_authorization_set_auth_type, header, "Digest") &&
                set_copy(osip_authorization_set_realm, header, osip_www_authenticate_get_realm(challenge)) &&
                set_copy(osip_authorization_set_nonce, header, osip_www_authenticate_get_nonce(challenge)) &&
                set_copy(osip_authorization_set_opaque, header, osip_www_authenticate_get_opaque(challenge)) &&
                set_text(osip_authorization_set_username, header, osip_enquote(request.username)) &&
                set_text(osip_authorization_set_uri, header, osip_enquote(request.digest_uri)) &&
                set_copy(osip_authorization_set_algorithm, header, kAlgorithmNames[algorithm]);
  // Without qop the header must carry neither qop, nonce count nor cnonce, because the digest then
  // leaves them out as well.
  if (!filled || !with_qop) return filled;
  return set_copy(osip_authorization_set_message_qop, header, "auth") &&
         set_copy(osip_authorization_set_nonce_count, header, nonce_count) &&
         set_text(osip_authorization_set_cnonce, header, osip_enquote(request.cnonce));
}

// The request digest, or -1 when an AKA challenge is refused.
int compute_response(const answer_request& request, digest_algorithm algorithm, const char* qop,
                     const char* nonce_count, char response[33]) {
  // The digest is taken over the bare texts, although the header carries them in quotes.
  const std::string nonce = unquoted(osip_www_authenticate_get_nonce(request.challenge));
  const std::string realm = unquoted(osip_www_authenticate_get_realm(request.challenge));
  // The password may be null when only an HA1 was given; the empty text keeps the calls below from
  // receiving null.
  const char* secret = request.password != nullptr ? request.password : "";
  // Room for the longest AKA password: version 2 gives RES, IK and CK as 16 + 32 + 32 = 80 digits,
  // plus the zero byte.
  char aka_password[81] = "";
  if (algorithm != kMd5) {
    // For AKA the stored password is the key K, and the hexadecimal text derived from it replaces
    // it as the digest's secret. A nonce too short for RAND and AUTN still returns 0 with an empty
    // text, so an answer is then built with an empty password; only a negative result refuses the
    // challenge.
    if (DigestCalcResponseAka(secret, nonce.c_str(), request.cnonce, qop, request.method, request.digest_uri, algorithm,
                              aka_password) != 0)
      return -1;
    secret = aka_password;
  }
  HASHHEX ha1 = {};
  // A precomputed HA1 takes precedence over one derived from user, realm and password. The copy is
  // bounded to 32 digits and the zero byte.
  if (request.ha1 != nullptr && request.ha1[0] != '\0')
    std::snprintf(ha1, sizeof ha1, "%s", request.ha1);
  else
    DigestCalcHA1("MD5", request.username, realm.c_str(), secret, nonce.c_str(), request.cnonce, ha1);
  // qop is never auth-int here, so the entity body does not enter the digest.
  const HASHHEX entity_hash = {};
  // AKA answers cover nc, cnonce and qop like plain digest ones (RFC 3310 section 3.3).
  DigestCalcResponse(ha1, nonce.c_str(), nonce_count, request.cnonce, qop, 0, request.method, request.digest_uri,
                     entity_hash, response);
  return 0;
}

// The challenge's algorithm, or a negative result (traced) when the challenge cannot be answered.
int challenge_algorithm(osip_www_authenticate_t* challenge, digest_algorithm* algorithm) {
  // Checks run from the structure of the header to its meaning, and the result tells them apart: a
  // missing type or nonce is a syntax error, an unknown scheme or algorithm an undefined error.
  const char* auth_type = osip_www_authenticate_get_auth_type(challenge);
  if (auth_type == nullptr || osip_www_authenticate_get_nonce(challenge) == nullptr) {
    SIPUA_TRACE(trace_error, "www_authenticate header is not acceptable.\n");
    return SIPUA_SYNTAXERROR;
  }
  // Only a warning: the answer is still built, with an empty realm in the digest and no realm
  // field in the header.
  if (osip_www_authenticate_get_realm(challenge) == nullptr)
    SIPUA_TRACE(trace_warning, "www_authenticate header contains an empty realm: contact your admin!\n");
  if (strcasecmp(auth_type, "Digest") != 0) {
    SIPUA_TRACE(trace_error, "Authentication method not supported. (Digest only).\n");
    return SIPUA_UNDEFINED_ERROR;
  }
  *algorithm = algorithm_of(osip_www_authenticate_get_algorithm(challenge));
  if (*algorithm == kUnsupported) {
    SIPUA_TRACE(trace_error, "Authentication method not supported. (MD5, AKAv1-MD5, AKAv2-MD5)\n");
    return SIPUA_UNDEFINED_ERROR;
  }
  return SIPUA_OK;
}

// The common path of both builders: check the input, settle algorithm and qop, fill the fields,
// then compute the response. Only the last step before success sets *out, so after a failure the
// caller finds null there and has nothing to free.
int create_answer(const answer_request& request, osip_authorization_t** out, const char* response_trace) {
  if (out == nullptr) return SIPUA_BADPARAMETER;
  *out = nullptr;
  osip_www_authenticate_t* challenge = request.challenge;
  // Either a password or an HA1 is enough, and an empty text counts as not given.
  const bool has_secret = (request.password != nullptr && request.password[0] != '\0') ||
                          (request.ha1 != nullptr && request.ha1[0] != '\0');
  if (!has_secret || challenge == nullptr || request.username == nullptr || request.digest_uri == nullptr)
    return SIPUA_BADPARAMETER;
  digest_algorithm algorithm = kMd5;
  int result = challenge_algorithm(challenge, &algorithm);
  if (result != SIPUA_OK) return result;

  const bool with_qop = qop_offered(osip_www_authenticate_get_qop_options(challenge));
  // With qop the cnonce goes into both header and digest, so there is nothing valid to send
  // without one.
  if (with_qop && (request.cnonce == nullptr || request.cnonce[0] == '\0')) return SIPUA_BADPARAMETER;

  osip_authorization_t* created = nullptr;
  result = osip_authorization_init(&created);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "allocation with authorization_init failed.\n");
    return result;
  }
  // From here on the header is owned by this pointer, so the early returns below need no clean-up;
  // release() at the end hands it to the caller.
  authorization_ptr header(created);
  char nonce_count[16];
  // Formatted once and used for both the header and the digest: the server recomputes the digest
  // from the header's text, so the two must agree to the character.
  std::snprintf(nonce_count, sizeof nonce_count, "%.8i", request.nonce_count);
  if (!fill_fields(header.get(), request, algorithm, with_qop, nonce_count)) return SIPUA_NOMEM;

  HASHHEX response;
  // The null qop selects the older digest form, HA1:nonce:HA2, in step with the fields that
  // fill_fields left out.
  if (compute_response(request, algorithm, with_qop ? "auth" : nullptr, nonce_count, response) != 0)
    return SIPUA_UNDEFINED_ERROR;
  // response_trace is used as the format itself, so a caller's text must hold exactly one %s.
  SIPUA_TRACE(trace_info, response_trace, response);
  if (!set_text(osip_authorization_set_response, header.get(), osip_enquote(response))) return SIPUA_NOMEM;
  *out = header.release();
  return SIPUA_OK;
}

}  // namespace

// Quotes come off each side separately, so a quoted realm from a challenge equals the same realm
// stored bare; null is treated as an empty text.
bool same_realm(const char* a, const char* b) { return strcasecmp(unquoted(a).c_str(), unquoted(b).c_str()) == 0; }

int __sipua_create_authorization_header(osip_www_authenticate_t* challenge, const char* digest_uri,
                                        const char* username, const char* password, const char* ha1,
                                        osip_authorization_t** out, const char* method, const char* cnonce,
                                        int nonce_count) {
  return create_answer({challenge, digest_uri, username, password, ha1, method, cnonce, nonce_count}, out,
                       "Response in authorization |%s|\n");
}

// The proxy types are osip's aliases of the plain ones, so the same builder serves both; only the
// trace text differs, and the caller decides which header list the result joins.
int __sipua_create_proxy_authorization_header(osip_proxy_authenticate_t* challenge, const char* digest_uri,
                                              const char* username, const char* password, const char* ha1,
                                              osip_proxy_authorization_t** out, const char* method, const char* cnonce,
                                              int nonce_count) {
  return create_answer({challenge, digest_uri, username, password, ha1, method, cnonce, nonce_count}, out,
                       "Response in proxy_authorization |%s|\n");
}

}  // namespace sipua
