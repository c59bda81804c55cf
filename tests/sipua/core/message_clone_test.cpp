// Whole copies of libosip2 messages, with each of their allocations failing in turn.
//
// Scenarios: a request with Routes, URI and header parameters, an unknown header and a body, and a response with
// a reason phrase, a Record-Route, a Contact with parameters and extension headers; for allocation n = 1, 2, ...
// failing until the copy reaches no failing allocation, the copy is either refused (an error, nothing handed out) or
// prints exactly as its source (libosip2's own copy reports success with pieces left out).
#include <gtest/gtest.h>

#include <string>

#include "core/osip.h"
#include "sipua/sipua.h"
#include "support/failing_allocator.h"
#include "support/parsed_message.h"

namespace sipua {
namespace {

using sipua_test::parse_sip;
using sipua_test::text_of;

constexpr const char* kMessages[] = {
    "INVITE sip:bob@example.com;transport=udp SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK77;rport\r\n"
    "Route: <sip:p1.example.com;lr>\r\n"
    "Route: <sip:p2.example.com;lr>\r\n"
    "From: \"Alice\" <sip:alice@example.org>;tag=alice-tag\r\n"
    "To: <sip:bob@example.com>\r\n"
    "Call-ID: clone-1@example.org\r\n"
    "CSeq: 20 INVITE\r\n"
    "Contact: <sip:alice@192.0.2.7:5060;line=abc>\r\n"
    "X-Custom: kept\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 4\r\n\r\n"
    "v=0\n",
    "SIP/2.0 183 Session Progress\r\n"
    "Via: SIP/2.0/TCP 203.0.113.4:5061;branch=z9hG4bKprogress;received=198.51.100.1\r\n"
    "Record-Route: <sip:edge.example.net;lr;ftag=x>\r\n"
    "From: <sip:carol@example.net>;tag=carol-1\r\n"
    "To: \"Dave\" <sip:dave@example.net>;tag=dave-2\r\n"
    "Call-ID: progress-7@example.net\r\n"
    "CSeq: 3 INVITE\r\n"
    "Contact: <sip:dave@203.0.113.9:5080;transport=tcp>;expires=60\r\n"
    "Require: 100rel\r\n"
    "RSeq: 1\r\n"
    "Content-Length: 0\r\n\r\n",
};

// More allocations than a copy of these messages makes.
constexpr int kAllocationLimit = 1000;

// The copy printed from its parts, not from the text it may have copied.
std::string printed_parts(osip_message_t* message) {
  osip_message_force_update(message);
  return text_of(message);
}

TEST(MessageClone, CopyIsWholeOrRefusedAtEachFailingAllocation) {
  parser_init();
  for (const char* text : kMessages) {
    message_ptr source = parse_sip(text);
    ASSERT_NE(source, nullptr);
    const std::string expected = text_of(source.get());
    ASSERT_FALSE(expected.empty());
    bool finished = false;
    for (int nth = 1; nth <= kAllocationLimit && !finished; ++nth) {
      sipua_test::HeldAllocations held;
      message_ptr copy;
      int result = SIPUA_OK;
      finished = !sipua_test::with_allocation_failing(nth, [&] { result = clone_message(source.get(), &copy); });
      if (result != SIPUA_OK) {
        EXPECT_EQ(copy, nullptr) << "allocation " << nth;
      } else {
        ASSERT_NE(copy, nullptr) << "allocation " << nth;
        EXPECT_EQ(printed_parts(copy.get()), expected) << "allocation " << nth;
      }
      // Pieces libosip2 could not link into its copy are lost inside it.
      copy.reset();
      held.ignore_held();
    }
    EXPECT_TRUE(finished) << text;
  }
}

}  // namespace
}  // namespace sipua
