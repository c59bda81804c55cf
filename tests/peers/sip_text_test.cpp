/*
 * Checks the SIP text helpers against literal messages, so a fault in building cannot hide one in
 * reading; only the body test feeds built messages to the reader. Header lookup and status codes
 * run as parameterised cases, one table row each, while the other tests spell out their input in
 * place.
 */
#include "peers/sip_text.h"

#include <gtest/gtest.h>

namespace {

using peers::first_line;
using peers::header_value;
using peers::sip_message;
using peers::status_code;

TEST(SipMessage, JoinsLinesWithCrLfAndAddsContentLength) {
  // The length counts the body only: "hello" gives 5, without the empty line before it.
  EXPECT_EQ(sip_message({"MESSAGE sip:bob@127.0.0.1 SIP/2.0", "Call-ID: c1"}, "hello"),
            "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\nCall-ID: c1\r\nContent-Length: 5\r\n\r\nhello");
}

TEST(SipMessage, KeepsAContentLengthGivenByTheTest) {
  // Tests of framing errors need a length that does not fit the body.
  EXPECT_EQ(sip_message({"MESSAGE sip:bob@127.0.0.1 SIP/2.0", "content-length: 99"}, "hello"),
            "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\ncontent-length: 99\r\n\r\nhello");
}

// Each line serves a case: two Via lines show that the first wins, Call-ID-Extra stands before
// call-id to catch prefix matches, Contact has spaces to trim on both sides, and the body looks
// like a header. Content-Length is the size of "Subject: body", 13.
const std::string kResponse =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5080;branch=z9hG4bK-2\r\n"
    "Contact:  <sip:alice@127.0.0.1:5070>;expires=60 \r\n"
    "Call-ID-Extra: not-the-call-id\r\n"
    "call-id: abc@127.0.0.1\r\n"
    "Content-Length: 13\r\n"
    "\r\n"
    "Subject: body";

// An expected nullopt means the header must be absent, which differs from one with an empty value.
struct HeaderCase {
  std::string_view name;
  std::optional<std::string> expected;
};

// Names the case in test names.
void PrintTo(const HeaderCase& header_case, std::ostream* out) { *out << header_case.name; }

class HeaderValue : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderValue, FindsTheFirstHeaderOfThatName) {
  EXPECT_EQ(header_value(kResponse, GetParam().name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderValue,
    testing::Values(HeaderCase{"Call-ID", "abc@127.0.0.1"},  // name case differs, a longer name comes first
                    HeaderCase{"VIA", "SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1"},
                    HeaderCase{"Contact", "<sip:alice@127.0.0.1:5070>;expires=60"},  // colons kept, trimmed
                    HeaderCase{"Subject", std::nullopt},                             // only in the body
                    HeaderCase{"Expires", std::nullopt}));

// With no CR to strip, the second of the two closing line feeds still yields the empty line that
// ends the headers.
TEST(HeaderValue, ReadsMessagesWithBareLineFeeds) {
  EXPECT_EQ(header_value("SIP/2.0 200 OK\nCSeq: 1 OPTIONS\n\n", "CSeq"), "1 OPTIONS");
}

struct StatusCase {
  std::string_view label;
  std::string_view message;
  int expected;
};

// Names the case in test names.
void PrintTo(const StatusCase& status_case, std::ostream* out) { *out << status_case.label; }

class StatusCode : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusCode, IsReadFromTheStatusLineOnly) { EXPECT_EQ(status_code(GetParam().message), GetParam().expected); }

// "Request" has SIP/2.0 at its end, not at its start. "TwoDigits" and "FourDigits" fail on the
// character where the space belongs, and "NotDigits" passes that check but fails at the 'x'.
INSTANTIATE_TEST_SUITE_P(Cases, StatusCode,
                         testing::Values(StatusCase{"Ok", "SIP/2.0 200 OK\r\n", 200},
                                         StatusCase{"BusyHere", "SIP/2.0 486 Busy Here\r\n", 486},
                                         StatusCase{"Request", "OPTIONS sip:127.0.0.1 SIP/2.0\r\n", 0},
                                         StatusCase{"TwoDigits", "SIP/2.0 20 OK\r\n", 0},
                                         StatusCase{"FourDigits", "SIP/2.0 2000 OK\r\n", 0},
                                         StatusCase{"NotDigits", "SIP/2.0 2x0 OK\r\n", 0}, StatusCase{"Empty", "", 0}));

TEST(FirstLine, EndsBeforeTheLineEnd) {
  EXPECT_EQ(first_line(kResponse), "SIP/2.0 200 OK");
  // Without any line end the whole text is the line.
  EXPECT_EQ(first_line("SIP/2.0 100 Trying"), "SIP/2.0 100 Trying");
}

TEST(MessageBody, IsWhatFollowsTheHeaders) {
  // The body has an empty line itself, so this fails if the last one were taken as the end of the
  // headers.
  EXPECT_EQ(peers::message_body(sip_message({"MESSAGE sip:a@127.0.0.1 SIP/2.0"}, "hi\r\n\r\nthere")),
            "hi\r\n\r\nthere");
  EXPECT_EQ(peers::message_body(sip_message({"SIP/2.0 200 OK"})), "");
  // The headers end in a line end but no empty line follows, so there is no body.
  EXPECT_EQ(peers::message_body("SIP/2.0 200 OK\r\nCSeq: 1 MESSAGE\r\n"), "");
}

}  // namespace
