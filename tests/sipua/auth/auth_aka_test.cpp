// AKA digest answers (RFC 3310) over Milenage.
//
// Scenarios: the digest password from a nonce built of TS 35.208 test set 1 (RAND, SQN XOR AK, AMF, MAC-A):
// RES for AKAv1, RES IK CK for AKAv2; a nonce whose MAC does not match (one bit flipped, or the AMF changed
// under the same MAC) is refused (TS 33.102 section 6.3.3) and the header builder gives -1 and no header; a
// nonce too short for RAND and AUTN gives an empty password; a nonce or secret past its bound is refused;
// AKAv1-MD5 and AKAv2-MD5 headers carry the algorithm and, with qop, nc, cnonce and qop inside the digest
// (RFC 3310 section 3.3), without qop the RFC 2069 form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "core/osip.h"
#include "support/auth_headers.h"

namespace sipua {
namespace {

// TS 35.208 test set 1.
constexpr uint8_t kSet1Op[16] = {0xcd, 0xc2, 0x02, 0xd5, 0x12, 0x3e, 0x20, 0xf6,
                                 0x2b, 0x6d, 0x67, 0x6a, 0xc7, 0x2c, 0xb3, 0x18};
// K of test set 1 as the account's password: 16 bytes, taken as they are.
const std::string kSet1Secret("\x46\x5b\x5c\xe8\xb1\x99\xb4\x9f\xaa\x5f\x0a\x2e\xe2\x38\xa6\xbc", 16);
// Base64 of RAND || SQN XOR AK || AMF || MAC-A.
constexpr const char* kSet1Nonce = "I1U8vpY3qJ0hiuZNrke/NVXzKLQ1d7m5Sp/6w1Tfr7M=";
constexpr const char* kForgedMacNonce = "I1U8vpY3qJ0hiuZNrke/NVXzKLQ1d7m5S5/6w1Tfr7M=";
constexpr const char* kForgedAmfNonce = "I1U8vpY3qJ0hiuZNrke/NVXzKLQ1dwAASp/6w1Tfr7M=";
constexpr const char* kRes = "a54211d5e3ba50bf";
constexpr const char* kIk = "f769bcd751044604127672711c6d3441";
constexpr const char* kCk = "b40ba9a3c58b2a05bbf0d987b21bf8cb";

using sipua_test::authorization_ptr;
using sipua_test::challenge_from;
using sipua_test::challenge_ptr;

class Aka : public testing::Test {
 protected:
  void SetUp() override { set_milenage_op(kSet1Op); }
  void TearDown() override { set_milenage_op(nullptr); }

  static std::string password_for(const char* nonce, int version, int* result) {
    char out[81] = "unchanged";
    *result = DigestCalcResponseAka(kSet1Secret.c_str(), nonce, "0a4f113b", "auth", "REGISTER", "sip:x", version, out);
    return out;
  }

  struct answer {
    int result;
    authorization_ptr header;
  };

  static answer answer_with(const std::string& algorithm, const char* nonce, const std::string& qop) {
    challenge_ptr challenge = challenge_from("Digest realm=\"ims.example.org\", nonce=\"" + std::string(nonce) +
                                             "\", algorithm=" + algorithm + qop);
    EXPECT_NE(challenge, nullptr);
    osip_authorization_t* header = nullptr;
    int result = __sipua_create_authorization_header(challenge.get(), "sip:ims.example.org", "alice@ims.example.org",
                                                     kSet1Secret.c_str(), nullptr, &header, "REGISTER", "0a4f113b", 1);
    return {result, authorization_ptr(header)};
  }
};

TEST_F(Aka, DigestPasswordIsResForVersionOneAndResIkCkForVersionTwo) {
  int result = -9;
  EXPECT_EQ(password_for(kSet1Nonce, 1, &result), kRes);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(password_for(kSet1Nonce, 2, &result), std::string(kRes) + kIk + kCk);
  EXPECT_EQ(result, 0);
}

TEST_F(Aka, ForgedNetworkTokenIsRefused) {
  for (const char* nonce : {kForgedMacNonce, kForgedAmfNonce}) {
    SCOPED_TRACE(nonce);
    int result = 0;
    EXPECT_EQ(password_for(nonce, 1, &result), "");
    EXPECT_EQ(result, -1);
    answer built = answer_with("AKAv1-MD5", nonce, "");
    EXPECT_EQ(built.result, -1);
    EXPECT_EQ(built.header, nullptr);
  }
}

TEST_F(Aka, OperatorOtherThanTheNetworksRefusesItsToken) {
  set_milenage_op(nullptr);
  int result = 0;
  EXPECT_EQ(password_for(kSet1Nonce, 1, &result), "");
  EXPECT_EQ(result, -1);
}

TEST_F(Aka, NonceTooShortForRandAndAutnGivesAnEmptyPassword) {
  // 31 bytes: the MAC lacks its last byte.
  const char* short_nonce = "I1U8vpY3qJ0hiuZNrke/NVXzKLQ1d7m5Sp/6w1Tfrw==";
  int result = -9;
  EXPECT_EQ(password_for(short_nonce, 1, &result), "");
  EXPECT_EQ(result, 0);
}

TEST_F(Aka, NonceOrSecretPastItsBoundIsRefused) {
  const std::string long_nonce(kAkaNonceMaxLength + 1, 'A');
  char out[81] = "unchanged";
  EXPECT_EQ(DigestCalcResponseAka(kSet1Secret.c_str(), long_nonce.c_str(), "c", "auth", "M", "u", 1, out), -2);
  EXPECT_STREQ(out, "");
  const std::string long_secret(kAkaSecretMaxLength + 1, 'k');
  EXPECT_EQ(DigestCalcResponseAka(long_secret.c_str(), kSet1Nonce, "c", "auth", "M", "u", 1, out), -2);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(answer_with("AKAv1-MD5", long_nonce.c_str(), "").result, -1);
}

// Responses computed apart: HA1 = MD5(user:realm:password), then RFC 2617's request-digest.
TEST_F(Aka, HeadersCarryTheAlgorithmAndDigestOverTheAkaPassword) {
  struct aka_case {
    const char* algorithm;
    const char* qop;
    const char* response;
  };
  const aka_case cases[] = {
      {.algorithm = "AKAv1-MD5", .qop = ", qop=\"auth\"", .response = "\"24ca10e278a3e280c8a562298c65f480\""},
      {.algorithm = "\"akav1-md5\"", .qop = "", .response = "\"35f2072705c59e33c6b4b48d09c92628\""},
      {.algorithm = "AKAv2-MD5", .qop = ", qop=\"auth\"", .response = "\"19338973c6e724419122fa119a32f51b\""},
      {.algorithm = "AKAv2-MD5", .qop = "", .response = "\"95ab6aa3d70f28d9b2e958c8b30d628d\""},
  };
  for (const aka_case& c : cases) {
    SCOPED_TRACE(std::string(c.algorithm) + c.qop);
    answer built = answer_with(c.algorithm, kSet1Nonce, c.qop);
    ASSERT_EQ(built.result, 0);
    EXPECT_STRCASEEQ(built.header->algorithm,
                     std::string(c.algorithm).find('1') != std::string::npos ? "AKAv1-MD5" : "AKAv2-MD5");
    EXPECT_STREQ(built.header->response, c.response);
    EXPECT_EQ(built.header->nonce_count != nullptr, c.qop[0] != '\0');
  }
}

}  // namespace
}  // namespace sipua
