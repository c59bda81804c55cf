// Authorization and Proxy-Authorization headers for digest challenges.
//
// Scenarios: RFC 2617 section 3.5's example answered with its own cnonce (qop=auth, nc, opaque carried back);
// a challenge offering "auth,auth-int" is answered with qop auth (section 3.2.2); no qop, qop="" or a short
// qop list gives the RFC 2069 form without nc and cnonce; a stored HA1 stands in for the password; the
// algorithm is accepted bare or quoted in any case; MD5-sess and unknown algorithms, a scheme other than
// Digest, a challenge without nonce and a missing secret are refused with their codes and trace lines; the
// proxy builder answers a Proxy-Authenticate with the same digest and its own trace; realms compare without
// quotes, ignoring case, equal only.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/auth.h"
#include "core/osip.h"
#include "support/auth_headers.h"
#include "support/trace_capture.h"

namespace sipua {
namespace {

using sipua_test::authorization_ptr;
using sipua_test::challenge_from;
using sipua_test::challenge_ptr;
using sipua_test::TraceCapture;

// RFC 2617 section 3.5.
constexpr const char* kRfcNonce = "\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"";
constexpr const char* kRfcOpaque = "\"5ccc069c403ebaf9f0171e9517f40e41\"";
constexpr const char* kRfcUri = "/dir/index.html";
// Passed bare, unlike the two constants above, whose quotes are part of the value. The built
// header holds it as "\"0a4f113b\"", so the quotes come from the builder.
constexpr const char* kRfcCnonce = "0a4f113b";

// extra goes straight after the opaque value, so it must bring its own leading comma, as in ",
// qop=\"auth\"". An empty extra leaves a challenge with neither qop nor algorithm.
std::string rfc_challenge(const std::string& extra) {
  return std::string("Digest realm=\"testrealm@host.com\", nonce=") + kRfcNonce + ", opaque=" + kRfcOpaque + extra;
}

// A null header or a failed conversion gives "", so either shows up as a text mismatch instead of
// a crash. The text is allocated by osip, which is why it is copied into the string and then
// released with osip_free.
std::string text_of(osip_authorization_t* header) {
  char* text = nullptr;
  if (header == nullptr || osip_authorization_to_str(header, &text) != 0) return "";
  std::string result = text;
  osip_free(text);
  return result;
}

std::string or_none(const char* text) { return text != nullptr ? text : "<none>"; }

// The builder's return code together with ownership of the header it made; header is null when the
// challenge was refused.
struct answer {
  int result;
  authorization_ptr header;
};

// Answers as user Mufasa for a GET of kRfcUri with kRfcCnonce and nonce count 1. With the default
// password these are the inputs of the RFC example, so a test changes only the part it is about.
answer answer_with(const std::string& challenge_text, const char* password = "Circle Of Life",
                   const char* ha1 = nullptr) {
  challenge_ptr challenge = challenge_from(challenge_text);
  EXPECT_NE(challenge, nullptr) << challenge_text;
  // Starts as null so that the check below can tell whether the builder made a header.
  osip_authorization_t* header = nullptr;
  int result = __sipua_create_authorization_header(challenge.get(), kRfcUri, "Mufasa", password, ha1, &header, "GET",
                                                   kRfcCnonce, 1);
  // Holds the builder to one rule in every test that goes through this helper: result 0 comes with
  // a header, and a refusal comes without one.
  EXPECT_EQ(result == 0, header != nullptr);
  return {result, authorization_ptr(header)};
}

TEST(DigestAnswer, RfcExampleIsAnsweredWithItsResponse) {
  answer built = answer_with(rfc_challenge(", qop=\"auth\""));
  ASSERT_EQ(built.result, 0);
  // Comparing the whole text also pins the field order and the quoting: algorithm, qop and nc are
  // bare, while response and cnonce are quoted. The challenge names no algorithm, yet the answer
  // states MD5.
  EXPECT_EQ(text_of(built.header.get()),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
            "response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5, cnonce=\"0a4f113b\", "
            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000001");
}

TEST(DigestAnswer, AuthIntOfferIsAnsweredWithAuth) {
  answer built = answer_with(rfc_challenge(", qop=\"auth,auth-int\""));
  ASSERT_EQ(built.result, 0);
  EXPECT_EQ(or_none(built.header->message_qop), "auth");
  EXPECT_EQ(or_none(built.header->nonce_count), "00000001");
  EXPECT_EQ(or_none(built.header->cnonce), "\"0a4f113b\"");
  // Same value as for a plain "auth" offer, because the digest takes in the chosen qop and not the
  // list offered: MD5(HA1:nonce:00000001:0a4f113b:auth:HA2).
  EXPECT_EQ(or_none(built.header->response), "\"6629fae49393a05397450978507c4ef1\"");
}

TEST(DigestAnswer, NonceCountIsWrittenWithEightDigits) {
  challenge_ptr challenge = challenge_from(rfc_challenge(", qop=\"auth\""));
  osip_authorization_t* header = nullptr;
  ASSERT_EQ(__sipua_create_authorization_header(challenge.get(), kRfcUri, "Mufasa", "Circle Of Life", nullptr, &header,
                                                "GET", kRfcCnonce, 42),
            0);
  authorization_ptr owned(header);
  EXPECT_EQ(or_none(header->nonce_count), "00000042");
  // A different nc changes the digest (RFC 2617 section 3.2.2: nc enters request-digest).
  EXPECT_NE(or_none(header->response), "\"6629fae49393a05397450978507c4ef1\"");
}

// RFC 2069's example inputs (password "CircleOfLife"); the digest is MD5(HA1:nonce:HA2), computed apart.
TEST(DigestAnswer, ChallengeWithoutUsableQopGetsTheRfc2069Form) {
  for (const char* qop : {"", ", qop=\"\"", ", qop=\"a\""}) {
    SCOPED_TRACE(qop);
    answer built = answer_with(rfc_challenge(qop), "CircleOfLife");
    ASSERT_EQ(built.result, 0);
    EXPECT_EQ(or_none(built.header->response), "\"1949323746fe6a43ef61f9606e7febea\"");
    // Without qop neither nc nor cnonce enters the digest, so the header must not carry them
    // although the builder was given both.
    EXPECT_EQ(built.header->message_qop, nullptr);
    EXPECT_EQ(built.header->nonce_count, nullptr);
    EXPECT_EQ(built.header->cnonce, nullptr);
  }
}

TEST(DigestAnswer, StoredHa1StandsInForThePassword) {
  // MD5("Mufasa:testrealm@host.com:Circle Of Life"), the HA1 of RFC 2617's example.
  answer built = answer_with(rfc_challenge(", qop=\"auth\""), nullptr, "93f6d63f63019171263d2eef11aeea09");
  ASSERT_EQ(built.result, 0);
  EXPECT_EQ(or_none(built.header->response), "\"6629fae49393a05397450978507c4ef1\"");
  // Both secrets are given this time. Hashing "wrong password" would yield another response, so
  // getting the RFC value again shows that the HA1 takes precedence.
  answer overriding =
      answer_with(rfc_challenge(", qop=\"auth\""), "wrong password", "93f6d63f63019171263d2eef11aeea09");
  EXPECT_EQ(or_none(overriding.header->response), "\"6629fae49393a05397450978507c4ef1\"");
}

TEST(DigestAnswer, AlgorithmIsMatchedBareOrQuotedInAnyCase) {
  for (const char* algorithm : {", algorithm=MD5", ", algorithm=\"md5\"", ", algorithm=Md5"}) {
    SCOPED_TRACE(algorithm);
    answer built = answer_with(rfc_challenge(std::string(", qop=\"auth\"") + algorithm));
    ASSERT_EQ(built.result, 0);
    // The header carries the builder's own spelling rather than an echo of the challenge:
    // "\"md5\"" and "Md5" both come back as MD5.
    EXPECT_EQ(or_none(built.header->algorithm), "MD5");
    EXPECT_EQ(or_none(built.header->response), "\"6629fae49393a05397450978507c4ef1\"");
  }
}

TEST(DigestAnswer, UnusableChallengesAreRefusedWithTheirTrace) {
  struct refusal {
    std::string challenge;
    int result;
    const char* trace;
  };
  // MD5-sess begins with "MD5", so a comparison by prefix would wrongly accept it; it is tried
  // bare and quoted. The Basic challenge does have a nonce, which leaves the scheme as the reason
  // for its refusal. An unsupported scheme or algorithm gives -1, a missing nonce -5.
  const refusal cases[] = {
      {.challenge = rfc_challenge(", algorithm=MD5-sess"),
       .result = -1,
       .trace = "Authentication method not supported. (MD5, AKAv1-MD5, AKAv2-MD5)\n"},
      {.challenge = rfc_challenge(", algorithm=\"MD5-sess\""),
       .result = -1,
       .trace = "Authentication method not supported. (MD5, AKAv1-MD5, AKAv2-MD5)\n"},
      {.challenge = rfc_challenge(", algorithm=SHA-256"),
       .result = -1,
       .trace = "Authentication method not supported. (MD5, AKAv1-MD5, AKAv2-MD5)\n"},
      {.challenge = "Basic realm=\"testrealm@host.com\", nonce=\"abc\"",
       .result = -1,
       .trace = "Authentication method not supported. (Digest only).\n"},
      {.challenge = "Digest realm=\"testrealm@host.com\"",
       .result = -5,
       .trace = "www_authenticate header is not acceptable.\n"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.challenge);
    // Made anew for each case and before the call. Three cases expect the same line, so a capture
    // shared by the loop could not show that each of them wrote it once.
    TraceCapture trace;
    answer built = answer_with(c.challenge);
    EXPECT_EQ(built.result, c.result);
    EXPECT_EQ(built.header, nullptr);
    EXPECT_EQ(trace.count(c.trace), 1);
  }
}

TEST(DigestAnswer, MissingSecretOrChallengeIsABadParameter) {
  // No secret at all, then an empty password, then an empty HA1: an empty text counts as missing
  // in either place.
  EXPECT_EQ(answer_with(rfc_challenge(""), nullptr).result, -2);
  EXPECT_EQ(answer_with(rfc_challenge(""), "").result, -2);
  EXPECT_EQ(answer_with(rfc_challenge(""), nullptr, "").result, -2);
  osip_authorization_t* header = nullptr;
  // Called directly because answer_with expects its text to parse into a challenge and so cannot
  // pass null.
  EXPECT_EQ(
      __sipua_create_authorization_header(nullptr, kRfcUri, "Mufasa", "pw", nullptr, &header, "GET", kRfcCnonce, 1),
      -2);
  EXPECT_EQ(header, nullptr);
}

// A missing realm is tolerated where a missing nonce is refused with -5: the answer is still
// built, with a warning in the trace, and the header's realm field stays null.
TEST(DigestAnswer, ChallengeWithoutRealmIsAnsweredWithAnEmptyRealm) {
  TraceCapture trace;
  challenge_ptr challenge = challenge_from(std::string("Digest nonce=") + kRfcNonce);
  osip_authorization_t* header = nullptr;
  ASSERT_EQ(__sipua_create_authorization_header(challenge.get(), kRfcUri, "Mufasa", "pw", nullptr, &header, "GET",
                                                kRfcCnonce, 1),
            0);
  authorization_ptr owned(header);
  EXPECT_EQ(trace.count("www_authenticate header contains an empty realm: contact your admin!\n"), 1);
  EXPECT_EQ(header->realm, nullptr);
}

TEST(ProxyDigestAnswer, ProxyChallengeGetsTheSameDigestAndItsOwnTrace) {
  TraceCapture trace;
  challenge_ptr challenge = challenge_from(rfc_challenge(", qop=\"auth\""));
  osip_proxy_authorization_t* header = nullptr;
  ASSERT_EQ(__sipua_create_proxy_authorization_header(challenge.get(), kRfcUri, "Mufasa", "Circle Of Life", nullptr,
                                                      &header, "GET", kRfcCnonce, 1),
            0);
  // The proxy header type is the same osip structure under another name, so the same owning
  // pointer releases it.
  authorization_ptr owned(header);
  EXPECT_EQ(or_none(header->response), "\"6629fae49393a05397450978507c4ef1\"");
  // The trace shows the digest between bars without quotes, while the header field holds it
  // quoted. The next check makes sure that the line of the other builder is not written as well.
  EXPECT_EQ(trace.count("Response in proxy_authorization |6629fae49393a05397450978507c4ef1|\n"), 1);
  EXPECT_EQ(trace.count_containing("Response in authorization"), 0);
}

TEST(RealmMatch, QuotesAreIgnoredCaseIsIgnoredAndOnlyEqualRealmsMatch) {
  struct realm_case {
    const char* a;
    const char* b;
    bool same;
  };
  // "example" against "example.org" catches a comparison that stops at the shorter text. A null
  // realm equals an empty quoted one, but neither equals a realm with a name.
  const realm_case cases[] = {
      {.a = "\"example.org\"", .b = "example.org", .same = true},
      {.a = "\"Example.ORG\"", .b = "example.org", .same = true},
      {.a = "example.org", .b = "example.org", .same = true},
      {.a = "\"example\"", .b = "example.org", .same = false},
      {.a = "\"\"", .b = "example.org", .same = false},
      {.a = nullptr, .b = "example.org", .same = false},
      {.a = nullptr, .b = nullptr, .same = true},
      {.a = "\"\"", .b = nullptr, .same = true},
      {.a = "\"example.org\"", .b = "example.com", .same = false},
  };
  for (const realm_case& c : cases) {
    // Null has to be replaced before it is joined to a std::string.
    SCOPED_TRACE(std::string(c.a ? c.a : "null") + " / " + (c.b ? c.b : "null"));
    EXPECT_EQ(same_realm(c.a, c.b), c.same);
    // Swapping the arguments catches a comparison bounded by the length of one side, which would
    // accept "example" and "example.org" in one order only.
    EXPECT_EQ(same_realm(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace sipua
