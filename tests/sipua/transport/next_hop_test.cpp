// The next hop of a message, which the send callback and the SRV decision both use.
//
// Scenarios: an answer goes to the top Via's maddr, else its received address, else the Via host, on the rport
// value, else the Via port, else 5060 (RFC 3261 18.2.2, RFC 3581 4); a request goes to a loose-routing first
// Route, while a strict route leaves it to the Request-URI's maddr or host and port (RFC 3261 8.1.2, 16.12.1);
// parameters without a value count as absent; whether the port was named decides the SRV lookup (RFC 3263 4.2).
#include "transport/next_hop.h"

#include <gtest/gtest.h>

#include <string>

#include "support/parsed_message.h"

namespace sipua {
namespace {

const char kRestOfMessage[] =
    "From: <sip:alice@example.test>;tag=1\r\nTo: <sip:bob@example.test>\r\nCall-ID: hop-1\r\n"
    "CSeq: 20 INVITE\r\nContent-Length: 0\r\n\r\n";

std::string answer_with_via(const std::string& via) {
  return "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP " + via + "\r\n" + kRestOfMessage;
}

std::string request_to(const std::string& uri, const std::string& route = "") {
  std::string text = "INVITE " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK1\r\n";
  if (!route.empty()) text += "Route: " + route + "\r\n";
  return text + kRestOfMessage;
}

struct hop_case {
  const char* name;
  std::string message;
  const char* host;  // null: none
  int port;
  bool port_given;
};

TEST(NextHop, EachMessageNamesItsNextHop) {
  parser_init();
  const hop_case cases[] = {
      {.name = "answer to the Via host",
       .message = answer_with_via("pbx.example.test;branch=z9hG4bK1"),
       .host = "pbx.example.test",
       .port = 5060,
       .port_given = false},
      {.name = "answer to the Via port",
       .message = answer_with_via("pbx.example.test:5062;branch=z9hG4bK1"),
       .host = "pbx.example.test",
       .port = 5062,
       .port_given = true},
      {.name = "received before the Via host",
       .message = answer_with_via("pbx.example.test:5062;received=192.0.2.3;branch=z9hG4bK1"),
       .host = "192.0.2.3",
       .port = 5062,
       .port_given = true},
      {.name = "maddr before received",
       .message = answer_with_via("pbx.example.test;maddr=192.0.2.8;received=192.0.2.3;branch=z9hG4bK1"),
       .host = "192.0.2.8",
       .port = 5060,
       .port_given = false},
      {.name = "rport value before the Via port",
       .message = answer_with_via("192.0.2.1:5062;rport=7070;received=203.0.113.5"),
       .host = "203.0.113.5",
       .port = 7070,
       .port_given = true},
      {.name = "bare rport keeps the Via port",
       .message = answer_with_via("192.0.2.1:5062;rport;branch=z9hG4bK1"),
       .host = "192.0.2.1",
       .port = 5062,
       .port_given = true},
      {.name = "maddr and received without value count as absent",
       .message = answer_with_via("192.0.2.1;maddr;received;branch=z9hG4bK1"),
       .host = "192.0.2.1",
       .port = 5060,
       .port_given = false},
      {.name = "request to the Request-URI",
       .message = request_to("sip:bob@pbx.example.test:5070"),
       .host = "pbx.example.test",
       .port = 5070,
       .port_given = true},
      {.name = "request to the Request-URI's default port",
       .message = request_to("sip:bob@pbx.example.test"),
       .host = "pbx.example.test",
       .port = 5060,
       .port_given = false},
      {.name = "Request-URI maddr",
       .message = request_to("sip:bob@pbx.example.test:5070;maddr=192.0.2.9"),
       .host = "192.0.2.9",
       .port = 5070,
       .port_given = true},
      {.name = "empty Request-URI maddr counts as absent",
       .message = request_to("sip:bob@pbx.example.test;maddr="),
       .host = "pbx.example.test",
       .port = 5060,
       .port_given = false},
      {.name = "loose route",
       .message = request_to("sip:bob@192.0.2.5:5070", "<sip:proxy.example.test:5080;lr>"),
       .host = "proxy.example.test",
       .port = 5080,
       .port_given = true},
      {.name = "loose route without port",
       .message = request_to("sip:bob@192.0.2.5:5070", "<sip:proxy.example.test;lr>"),
       .host = "proxy.example.test",
       .port = 5060,
       .port_given = false},
      {.name = "strict route leaves the Request-URI",
       .message = request_to("sip:bob@192.0.2.5:5070", "<sip:proxy.example.test>"),
       .host = "192.0.2.5",
       .port = 5070,
       .port_given = true},
      {.name = "answer without Via",
       .message = std::string("SIP/2.0 200 OK\r\n") + kRestOfMessage,
       .host = nullptr,
       .port = 5060,
       .port_given = false},
  };
  for (const hop_case& each : cases) {
    SCOPED_TRACE(each.name);
    sipua_test::parsed_message message = sipua_test::parse_sip(each.message);
    ASSERT_NE(message, nullptr);
    next_hop hop = sip_next_hop(message.get());
    EXPECT_EQ(hop.host != nullptr ? std::string(hop.host) : "(none)", each.host != nullptr ? each.host : "(none)");
    EXPECT_EQ(hop.port, each.port);
    EXPECT_EQ(hop.port_given, each.port_given);
  }
}

}  // namespace
}  // namespace sipua
