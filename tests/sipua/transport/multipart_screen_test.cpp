// The raw screen of multipart messages, against libosip2's own MIME parser.
//
// Scenarios and the RFC clauses they check:
// - a multipart body (RFC 2046 5.1) whose part repeats its Content-Type is refused, however the boundary line ends
//   (CR LF, a lone CR or LF, LF CR, a byte before the line end, or no line end at all) and whatever case or spacing
//   the names have; one Content-Type per part, several parts, and bodies that are not multipart pass;
// - every part text the screen lets through is parsed by libosip2 without keeping a block once the message is
//   freed: random part headers made of line ends, names and stray bytes;
// - lone line ends inside the start line, where libosip2 reads on, do not hide a multipart body from the screen;
// - nor does a header line of NUL bytes with a boundary line ending in LF CR after it, which ends the headers for
//   the screen's line reader while libosip2's body begins before it;
// - a body of nothing but dashes is screened in one pass (no walk from every "--" to the end).
#include "transport/multipart_screen.h"

#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <random>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/parsed_message.h"
#include "support/trace_capture.h"

namespace sipua {
namespace {

using sipua_test::HeldAllocations;
using sipua_test::parse_sip;

std::string message_with_body(const std::string& content_type, const std::string& body) {
  return "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bKmp\r\n"
         "From: <sip:alice@127.0.0.1>;tag=mp\r\n"
         "To: <sip:bob@127.0.0.1>\r\n"
         "Call-ID: mp\r\n"
         "CSeq: 1 MESSAGE\r\n"
         "Content-Type: " +
         content_type + "\r\n\r\n" + body;
}

bool refused(const std::string& message) { return multipart_part_repeats_content_type(message.data(), message.size()); }

class MultipartScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { parser_init(); }

  // Takes libosip2's complaints about the bodies it cannot parse.
  sipua_test::TraceCapture trace;
};

TEST_F(MultipartScreen, RefusesAPartNamingItsContentTypeTwice) {
  const std::string two_types = "Content-Type: text/plain\r\nContent-Type: text/html\r\n\r\nhello\r\n--XX--\r\n";
  const struct {
    const char* name;
    std::string content_type;
    std::string body;
    bool refused;
  } cases[] = {
      {"boundary line ending in CR LF", "multipart/mixed;boundary=XX", "--XX\r\n" + two_types, true},
      {"boundary line ending in LF CR", "multipart/mixed;boundary=XX", "--XX\n\r" + two_types, true},
      {"boundary line ending in a lone LF", "multipart/mixed;boundary=XX", "--XX\n" + two_types, true},
      {"boundary line ending in CR CR", "multipart/mixed;boundary=XX", "--XX\r\r" + two_types, true},
      {"a byte after the boundary", "multipart/mixed;boundary=XX", "--XX " + two_types, true},
      {"the first header on the boundary line", "multipart/mixed;boundary=XX", "--XXa" + two_types, true},
      {"names in other case and spacing", "multipart/mixed;boundary=XX",
       "--XX\r\ncontent-type: text/plain\r\nCONTENT-TYPE : text/html;a=b\r\n\r\nhello\r\n--XX--\r\n", true},
      {"a name with a byte after Content-Type", "multipart/mixed;boundary=XX",
       "--XX\r\nContent-Type\xd2: text/plain\r\nContent-Type: text/html;a=b\r\n\r\nhello\r\n--XX--\r\n", true},
      {"the second part repeating", "Multipart/Related;boundary=XX",
       "--XX\r\nContent-Type: text/plain\r\n\r\nhello\r\n--XX\r\n" + two_types, true},
      {"one Content-Type per part", "multipart/mixed;boundary=XX",
       "--XX\r\nContent-Type: text/plain\r\n\r\nhello\r\n--XX\r\nContent-Type: text/html\r\n\r\n<p/>\r\n--XX--\r\n",
       false},
      {"a Content-Type in the part's text", "multipart/mixed;boundary=XX",
       "--XX\r\nContent-Type: text/plain\r\n\r\nContent-Type: inside\r\n--XX--\r\n", false},
      {"not multipart", "text/plain", "--XX\r\n" + two_types, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(refused(message_with_body(each.content_type, each.body)), each.refused);
  }
}

TEST_F(MultipartScreen, RefusesTwoContentTypeHeadersOfAMultipartMessage) {
  std::string message = message_with_body("multipart/mixed;boundary=XX", "--XX\r\n\r\nhello\r\n--XX--\r\n");
  message.insert(message.find("Content-Type"), "c: multipart/mixed;boundary=YY\r\n");
  EXPECT_TRUE(refused(message));
}

TEST_F(MultipartScreen, LoneLineEndsBeforeTheHeadersDoNotHideTheMultipartBody) {
  const std::string two_types = "Content-Type: text/plain\r\nContent-Type: text/html\r\n\r\nhello\r\n--XX--\r\n";
  std::string message = message_with_body("multipart/mixed;boundary=XX", "--XX\r\n" + two_types);
  // libosip2 takes "sip:\n\nbob@..." for the request URI, so the empty lines end nothing for it.
  message.insert(message.find("bob@"), "\n\n");
  EXPECT_TRUE(refused(message));
  std::string plain = message_with_body("text/plain", "--XX\r\n" + two_types);
  plain.insert(plain.find("bob@"), "\n\n");
  EXPECT_FALSE(refused(plain));
}

TEST_F(MultipartScreen, ALoneLineEndAfterTheBoundaryDoesNotHideThePartsHeaders) {
  // Found by the incoming-message fuzzer: a header line of NUL bytes, after which libosip2's body starts at the
  // boundary, and a boundary line ending in LF CR, which the screen read as the end of the headers.
  const std::string part =
      "--XX\n\rContent-Type\xd2: text/plain\r\nContent-Type: text/html;a=b\r\n\r\nhello\r\n--XX--\r\n";
  const std::string message =
      "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKmp\r\n"
      "Content-Type: multipart/mixed;boundary=XX\r\n"
      "Content-Length: " +
      std::to_string(part.size()) + "\r\n" + std::string(75, '\0') + "\r\n" + part;
  // libosip2 keeps a block of this message for good: it must not reach the parser.
  EXPECT_TRUE(refused(message));
}

// Part headers drawn from the pieces libosip2's MIME parser treats apart.
std::string random_part_headers(std::mt19937& random) {
  static const std::vector<std::string> pieces = {"\r",
                                                  "\n",
                                                  "\r\n",
                                                  " ",
                                                  "a",
                                                  ";",
                                                  ":",
                                                  "Content-Type: text/plain",
                                                  "content-type:a/b",
                                                  "Content-Type\xd2: x/y",
                                                  "Content-Type",
                                                  "X-A: 1",
                                                  "--XX",
                                                  "--XX\r\n"};
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(1, 8);
  std::string headers;
  for (int n = count(random); n > 0; --n) headers += pieces[piece(random)];
  return headers;
}

TEST_F(MultipartScreen, WhatPassesTheScreenParsesWithoutLeaking) {
  std::mt19937 random(20261216);
  int passed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string body = "--XX" + random_part_headers(random) + "\r\n\r\nhello\r\n--XX--\r\n";
    std::string message = message_with_body("multipart/mixed;boundary=XX", body);
    if (refused(message)) continue;
    ++passed;
    HeldAllocations held;
    parse_sip(message);
    ASSERT_EQ(held.count(), 0u) << "kept by libosip2 after parsing:\n" << message;
  }
  EXPECT_GT(passed, 1000);
}

TEST_F(MultipartScreen, ABodyOfDashesIsScreenedInOnePass) {
  std::string message = message_with_body("multipart/mixed;boundary=XX", std::string(1 << 20, '-'));
  EXPECT_FALSE(refused(message));
}

}  // namespace
}  // namespace sipua
