// What the SIP event thread reads of an event's messages.
//
// Scenarios: decimal header values (digits only, blanks around them, nothing past the int range); an Expires that
// reads 0; the realm of a challenge (Proxy-Authenticate before WWW-Authenticate, quotes removed, none without either
// header); message-waiting bodies (RFC 3842 5.2) found only within the first body.
#include "looper/message_fields.h"

#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <optional>
#include <string>

#include "engine/calls/main_looper.h"
#include "support/parsed_message.h"

namespace {

using sipua_test::parsed_message;

// The first call initialises the parser and later calls reuse that result, so tests can run alone
// or in any order. A text that fails to parse is reported here but null is still returned. The
// readers under test answer false for null, so without this check a badly written message would
// pass the EXPECT_FALSE lines unnoticed.
parsed_message parsed(const std::string& text) {
  static const bool initialised = parser_init() == 0;
  EXPECT_TRUE(initialised);
  parsed_message message = sipua_test::parse_sip(text);
  EXPECT_NE(message, nullptr) << text;
  return message;
}

// Lines in extra_lines need their own CR LF, since they go straight between CSeq and
// Content-Length. The length is computed from the body: "Messages-Waiting: yes\r\n" gives 23.
std::string response(const std::string& extra_lines, const std::string& body = {}) {
  return "SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
         "From: <sip:alice@127.0.0.1>;tag=a\r\nTo: <sip:alice@127.0.0.1>;tag=b\r\nCall-ID: c1\r\nCSeq: 1 REGISTER\r\n" +
         extra_lines + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(MessageFieldsTest, DecimalValuesAreDigitsOnly) {
  // "007" reads as decimal 7, not as octal. A sign is not a digit, so "-5" gives no value rather
  // than a negative one.
  const struct {
    const char* text;
    std::optional<int> value;
  } cases[] = {{"1800", 1800},       {" 0 ", 0},
               {"007", 7},           {"abc", std::nullopt},
               {"-5", std::nullopt}, {"12a", std::nullopt},
               {"", std::nullopt},   {"99999999999", std::nullopt},
               {"1 2", std::nullopt}};
  for (const auto& example : cases) EXPECT_EQ(engine::decimal_value(example.text), example.value) << example.text;
}

// "zero" gives no number, which must stay distinct from the number 0, just like a missing header.
TEST(MessageFieldsTest, ExpiresReadsZeroOnlyWhenPresentAndZero) {
  EXPECT_TRUE(engine::expires_reads_zero(parsed(response("Expires: 0\r\n")).get()));
  EXPECT_FALSE(engine::expires_reads_zero(parsed(response("Expires: 600\r\n")).get()));
  EXPECT_FALSE(engine::expires_reads_zero(parsed(response("Expires: zero\r\n")).get()));
  EXPECT_FALSE(engine::expires_reads_zero(parsed(response("")).get()));
  EXPECT_FALSE(engine::expires_reads_zero(nullptr));
}

TEST(MessageFieldsTest, ChallengeRealmPrefersProxyAuthenticate) {
  // The second case puts WWW-Authenticate first in the text, so the choice goes by header kind and
  // not by position. A challenge without a realm gives an empty string, while no challenge at all
  // gives nullopt.
  const struct {
    const char* headers;
    std::optional<std::string> realm;
  } cases[] = {
      {"WWW-Authenticate: Digest realm=\"www.test\", nonce=\"n\"\r\n", "www.test"},
      {"WWW-Authenticate: Digest realm=\"www.test\", nonce=\"n\"\r\n"
       "Proxy-Authenticate: Digest realm=\"proxy.test\", nonce=\"n\"\r\n",
       "proxy.test"},
      {"WWW-Authenticate: Digest nonce=\"n\"\r\n", ""},
      {"", std::nullopt},
  };
  for (const auto& example : cases)
    EXPECT_EQ(engine::challenge_realm(parsed(response(example.headers)).get()), example.realm) << example.headers;
}

// The content type alone does not decide: with the same type, a Voice-Message line without
// Messages-Waiting is not enough.
TEST(MessageFieldsTest, VoicemailIsFoundInTheFirstBodyOnly) {
  const std::string typed = "Content-Type: application/simple-message-summary\r\n";
  EXPECT_TRUE(engine::NMainLooper::IsVoicemailMessage(parsed(response(typed, "Messages-Waiting: yes\r\n")).get()));
  EXPECT_FALSE(engine::NMainLooper::IsVoicemailMessage(parsed(response(typed, "Voice-Message: 1/0\r\n")).get()));
  EXPECT_FALSE(engine::NMainLooper::IsVoicemailMessage(parsed(response("")).get()));
  EXPECT_FALSE(engine::NMainLooper::IsVoicemailMessage(nullptr));
}

}  // namespace
