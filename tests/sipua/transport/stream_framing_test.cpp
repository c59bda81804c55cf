// Framing of SIP messages on TCP and TLS streams by Content-Length (RFC 3261 section 18.3).
//
// Scenarios: a message split over reads is joined; two messages in one read come out one by one; a body is
// counted by Content-Length (long and compact "l" forms, any case); a message without Content-Length has no
// body; messages over 4000 bytes come out whole; CRLF keep-alives (RFC 5626 3.5.1) are skipped; a peer that
// overflows the bounded buffer, or names a Content-Length that is no number, breaks the framing.
#include "transport/stream_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sipua {
namespace {

std::string message_with_body(const std::string& length_header, const std::string& body) {
  return "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\nCall-ID: frame-1\r\n" + length_header + "\r\n\r\n" + body;
}

// Feeds the chunks in order and returns every message that comes out.
std::vector<std::string> frame(const std::vector<std::string>& chunks, stream_framing& framing) {
  std::vector<std::string> out;
  std::string message;
  for (const std::string& chunk : chunks) {
    EXPECT_TRUE(framing.append(chunk.data(), chunk.size()));
    while (framing.next(message) == stream_framing::next_result::message) out.push_back(message);
  }
  return out;
}

TEST(StreamFraming, MessageSplitOverReadsIsJoined) {
  const std::string whole = message_with_body("Content-Length: 5", "hello");
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    stream_framing framing;
    std::vector<std::string> out = frame({whole.substr(0, cut), whole.substr(cut)}, framing);
    ASSERT_EQ(out.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(out[0], whole);
    EXPECT_EQ(framing.pending(), 0u);
  }
}

TEST(StreamFraming, TwoMessagesInOneReadComeOutInOrder) {
  const std::string first = message_with_body("Content-Length: 3", "one");
  const std::string second = message_with_body("content-length:5", "two!!");
  stream_framing framing;
  std::vector<std::string> out = frame({first + second}, framing);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], first);
  EXPECT_EQ(out[1], second);
}

TEST(StreamFraming, BodyLengthComesFromEachHeaderForm) {
  struct length_case {
    std::string header;
    std::string body;
    std::string expected_body;
  };
  const std::vector<length_case> cases = {
      {"Content-Length: 4", "abcdREST", "abcd"},
      {"l: 2", "abcd", "ab"},
      {"CONTENT-LENGTH \t: 3 ", "abcd", "abc"},
      {"Subject: no length here", "", ""},
  };
  for (const length_case& each : cases) {
    stream_framing framing;
    std::string text = message_with_body(each.header, each.body);
    ASSERT_TRUE(framing.append(text.data(), text.size()));
    std::string message;
    ASSERT_EQ(framing.next(message), stream_framing::next_result::message) << each.header;
    EXPECT_EQ(message, message_with_body(each.header, each.expected_body)) << each.header;
  }
}

TEST(StreamFraming, MessageOverFourThousandBytesComesOutWhole) {
  const std::string whole = message_with_body("Content-Length: 9000", std::string(9000, 'x'));
  std::vector<std::string> chunks;
  for (size_t at = 0; at < whole.size(); at += 4000) chunks.push_back(whole.substr(at, 4000));
  stream_framing framing;
  std::vector<std::string> out = frame(chunks, framing);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], whole);
}

TEST(StreamFraming, CrlfKeepAlivesAreSkipped) {
  const std::string whole = message_with_body("Content-Length: 0", "");
  stream_framing framing;
  std::vector<std::string> out = frame({"\r\n\r\n", "\r\n", whole, "\r\n\r\n"}, framing);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], whole);
  std::string message;
  EXPECT_EQ(framing.next(message), stream_framing::next_result::incomplete);
  EXPECT_EQ(framing.pending(), 0u);
}

TEST(StreamFraming, OverflowingPeerIsRefused) {
  stream_framing framing;
  const std::string endless(stream_framing::kLimit, 'a');
  ASSERT_TRUE(framing.append(endless.data(), endless.size()));
  std::string message;
  EXPECT_EQ(framing.next(message), stream_framing::next_result::broken);
  EXPECT_FALSE(framing.append("b", 1));
}

TEST(StreamFraming, BodyBeyondTheLimitBreaksTheFraming) {
  stream_framing framing;
  std::string text = message_with_body("Content-Length: 999999", "");
  ASSERT_TRUE(framing.append(text.data(), text.size()));
  std::string message;
  EXPECT_EQ(framing.next(message), stream_framing::next_result::broken);
}

TEST(StreamFraming, LengthThatIsNoNumberBreaksTheFraming) {
  for (const char* header : {"Content-Length: five", "Content-Length: -1", "Content-Length:", "l: 1x"}) {
    stream_framing framing;
    std::string text = message_with_body(header, "12345");
    ASSERT_TRUE(framing.append(text.data(), text.size()));
    std::string message;
    EXPECT_EQ(framing.next(message), stream_framing::next_result::broken) << header;
  }
}

}  // namespace
}  // namespace sipua
