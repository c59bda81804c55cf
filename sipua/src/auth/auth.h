// Digest (RFC 2617) and AKA (RFC 3310) answers to 401 and 407 challenges, the nonce cache, and the Milenage,
// AES, Base64 and hexadecimal helpers they need.
//
// Every function runs under the stack's global lock: the nonce cache lives in the context and the AES key
// schedule is process-wide. Texts handed out are zero-terminated; lower-case hexadecimal throughout.
#pragma once

#include <osipparser2/headers/osip_authorization.h>
#include <osipparser2/headers/osip_proxy_authenticate.h>
#include <osipparser2/headers/osip_proxy_authorization.h>
#include <osipparser2/headers/osip_www_authenticate.h>

#include <cstdint>

#include "core/lock.h"
#include "core/nonce_entry.h"

namespace sipua {

using HASH = unsigned char[16];
using HASHHEX = char[33];

// ---- Hexadecimal and Base64 (hex.cpp, base64.cpp) ----

// 32 lower-case hexadecimal digits of the 16 bytes and a zero byte.
void CvtHex(const unsigned char bin[16], char hex[33]);
// 2 * count digits and a zero byte.
void bytes_to_hex(const unsigned char* bytes, int count, char* hex);

// Base64 value 0..63 of the character; -1 for "="; 0 for any other character.
int base64_val(char c);
// Decodes standard Base64 up to its first "="; characters outside the alphabet count as 0. Result: new bytes
// followed by a zero byte, freed by the caller with osip_free; *out_length counts that zero byte. Null without
// memory.
char* base64_decode_string(const char* text, int length, int* out_length);
// Base64 with "=" padding, not zero-terminated; freed by the caller with osip_free. Null without memory.
char* base64_encode_string(const unsigned char* bytes, int count, int* out_length);

// ---- Digest computations (digest.cpp) ----

// HA1 = MD5(user ":" realm ":" secret); for "md5-sess" MD5(HA1 bytes ":" nonce ":" cnonce).
void DigestCalcHA1(const char* algorithm, const char* user, const char* realm, const char* secret, const char* nonce,
                   const char* cnonce, char out[33]);
// The request digest. With qop "auth" or "auth-int" and aka 0 it covers nc, cnonce and qop; with aka 1 or 2 they
// stay out (RFC 3310 answers); without qop it is the RFC 2069 form HA1:nonce:HA2.
void DigestCalcResponse(const char ha1[33], const char* nonce, const char* nonce_count, const char* cnonce,
                        const char* qop, int aka, const char* method, const char* digest_uri,
                        const char entity_hash[33], char out[33]);

// ---- AKA (aka.cpp) ----

inline constexpr int kAkaNonceMaxLength = 2048;
inline constexpr int kAkaSecretMaxLength = 16;

// The AKA digest password of RFC 3310 for version 1 (RES, 16 digits) or 2 (RES IK CK, 80 digits) from the user's
// secret K and the Base64 nonce RAND|AUTN. 0 with the password in out; 0 with out empty when the nonce is too
// short to hold RAND and AUTN or is not Base64; -2 when the nonce or the secret is longer than its bound (nothing
// computed); -1 when the network's MAC does not match (a forged or foreign challenge). cnonce, qop, method and
// digest_uri do not enter the password.
int DigestCalcResponseAka(const char* secret, const char* nonce, const char* cnonce, const char* qop,
                          const char* method, const char* digest_uri, int version, char out[81]);

// ---- Milenage of 3GPP TS 35.206 (milenage.cpp) and AES-128 (rijndael.cpp) ----

// MAC-A (8 bytes) over SQN (6) and AMF (2).
void f1(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2], uint8_t mac_a[8]);
// MAC-S (8 bytes), for resynchronisation.
void f1star(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2], uint8_t mac_s[8]);
// RES (8), CK (16), IK (16), AK (6).
void f2345(const uint8_t k[16], const uint8_t rand[16], uint8_t res[8], uint8_t ck[16], uint8_t ik[16], uint8_t ak[6]);
// AK* (6), for resynchronisation.
void f5star(const uint8_t k[16], const uint8_t rand[16], uint8_t ak[6]);
// OPc = OP XOR AES(OP) under the current key schedule.
void ComputeOPc(uint8_t op_c[16]);
// Replaces the operator's OP (16 bytes) for tests of other operators' test sets; null restores the built-in one.
void set_milenage_op(const uint8_t* op);

// Sets the process-wide AES-128 key.
void RijndaelKeySchedule(const uint8_t key[16]);
// One AES-128 block under the key last scheduled.
void RijndaelEncrypt(const uint8_t input[16], uint8_t output[16]);

// ---- Header builders (authorization_header.cpp) ----

// An Authorization header answering the WWW-Authenticate challenge for the user (the credential's
// authentication name), with the password or, when ha1 is not empty, that precomputed HA1. cnonce and
// nonce_count enter the header and digest when the challenge asks for qop. On success *out is a new header the
// caller owns (osip_authorization_free, or hand it to a message). 0; -2 without password or challenge; -5 for a
// challenge without auth type or nonce; -1 for a scheme other than Digest, an algorithm other than MD5,
// AKAv1-MD5 and AKAv2-MD5 (MD5-sess included), an AKA nonce or secret past its bound, or a forged AKA MAC; -4
// without memory; or the header constructor's error. On failure *out is null.
int __sipua_create_authorization_header(osip_www_authenticate_t* challenge, const char* digest_uri,
                                        const char* username, const char* password, const char* ha1,
                                        osip_authorization_t** out, const char* method, const char* cnonce,
                                        int nonce_count);
// The same for a Proxy-Authenticate challenge, giving a Proxy-Authorization header.
int __sipua_create_proxy_authorization_header(osip_proxy_authenticate_t* challenge, const char* digest_uri,
                                              const char* username, const char* password, const char* ha1,
                                              osip_proxy_authorization_t** out, const char* method, const char* cnonce,
                                              int nonce_count);

// True when the two realms (either may be null or carry double quotes) are the same once their quotes are taken
// off, ignoring case. Null and empty realms equal only each other.
bool same_realm(const char* a, const char* b);

// ---- Client nonces (client_nonce.cpp) ----

// A fresh random client nonce of kClientNonceDigits lower-case hexadecimal digits. 0; -1 when the system gives
// no random bytes (out is then empty).
int new_client_nonce(char out[kClientNonceDigits + 1]);
// Tests inject known client nonces with this; null restores the system's random source.
using client_nonce_source = void (*)(char out[kClientNonceDigits + 1]);
void set_client_nonce_source(client_nonce_source source);

// ---- Nonce cache (nonce_cache.cpp), the context's `nonces` ----

// Keeps a copy of the challenge for the Call-ID and the challenge's realm, with a fresh client nonce and the
// nonce count 1; a challenge for a Call-ID and realm already cached replaces it, and its answer code too. code:
// 401 (WWW-Authenticate) or 407 (Proxy-Authenticate). 0; -2 without Call-ID or challenge or with another code;
// -1 when all MAX_SIPUA_HTTP_AUTH entries are taken (nothing is evicted). When the copy cannot be made the entry
// is left free and the result is still 0.
int _sipua_store_nonce(const char* call_id, osip_www_authenticate_t* challenge, int code)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Forgets every entry of the Call-ID (ignoring case). 0; -6 when none had it.
int _sipua_delete_nonce(const char* call_id) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Empties the whole cache; sipua_quit calls it.
void free_nonces() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
