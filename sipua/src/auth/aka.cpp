// The AKA digest password (RFC 3310): the nonce carries RAND and AUTN; the user's secret is K.
#include <osipparser2/osip_port.h>

#include <cstring>
#include <memory>

#include "auth/auth.h"
#include "core/osip.h"

namespace sipua {

namespace {

// RAND (16) followed by AUTN = SQN XOR AK (6), AMF (2), MAC (8).
constexpr int kRandBytes = 16;
constexpr int kSqnBytes = 6;
constexpr int kAmfBytes = 2;
constexpr int kMacBytes = 8;
constexpr int kChallengeBytes = kRandBytes + kSqnBytes + kAmfBytes + kMacBytes;

}  // namespace

int DigestCalcResponseAka(const char* secret, const char* nonce, const char* /*cnonce*/, const char* /*qop*/,
                          const char* /*method*/, const char* /*digest_uri*/, int version, char out[81]) {
  out[0] = '\0';
  if (secret == nullptr || nonce == nullptr) return -2;
  const size_t nonce_length = std::strlen(nonce);
  const size_t secret_length = std::strlen(secret);
  if (nonce_length > kAkaNonceMaxLength || secret_length > kAkaSecretMaxLength) return -2;

  int decoded_length = 0;
  text_ptr decoded(base64_decode_string(nonce, static_cast<int>(nonce_length), &decoded_length));
  // The reported length counts the zero byte after the data.
  if (decoded == nullptr || decoded_length - 1 < kChallengeBytes) return 0;

  const auto* bytes = reinterpret_cast<const uint8_t*>(decoded.get());
  const uint8_t* rand = bytes;
  const uint8_t* masked_sqn = rand + kRandBytes;
  const uint8_t* amf = masked_sqn + kSqnBytes;
  const uint8_t* mac = amf + kAmfBytes;

  uint8_t k[16] = {};
  // K is raw bytes padded with zeros, not a text: no terminator belongs in it.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(k, secret, secret_length);
  uint8_t res[8], ck[16], ik[16], ak[6];
  f2345(k, rand, res, ck, ik, ak);

  // The network proves it knows K (TS 33.102 section 6.3.3); the MAC covers the AMF the nonce carries.
  uint8_t sqn[kSqnBytes];
  for (int i = 0; i < kSqnBytes; ++i) sqn[i] = masked_sqn[i] ^ ak[i];
  uint8_t xmac[kMacBytes];
  f1(k, rand, sqn, amf, xmac);
  if (std::memcmp(xmac, mac, kMacBytes) != 0) return -1;

  bytes_to_hex(res, sizeof res, out);
  if (version == 2) {
    bytes_to_hex(ik, sizeof ik, out + 16);
    bytes_to_hex(ck, sizeof ck, out + 48);
  }
  return 0;
}

}  // namespace sipua
