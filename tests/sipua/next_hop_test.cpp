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
      {"answer to the Via host", answer_with_via("pbx.example.test;branch=z9hG4bK1"), "pbx.example.test", 5060, false},
      {"answer to the Via port", answer_with_via("pbx.example.test:5062;branch=z9hG4bK1"), "pbx.example.test", 5062,
       true},
      {"received before the Via host", answer_with_via("pbx.example.test:5062;received=192.0.2.3;branch=z9hG4bK1"),
       "192.0.2.3", 5062, true},
      {"maddr before received", answer_with_via("pbx.example.test;maddr=192.0.2.8;received=192.0.2.3;branch=z9hG4bK1"),
       "192.0.2.8", 5060, false},
      {"rport value before the Via port", answer_with_via("192.0.2.1:5062;rport=7070;received=203.0.113.5"),
       "203.0.113.5", 7070, true},
      {"bare rport keeps the Via port", answer_with_via("192.0.2.1:5062;rport;branch=z9hG4bK1"), "192.0.2.1", 5062,
       true},
      {"maddr and received without value count as absent", answer_with_via("192.0.2.1;maddr;received;branch=z9hG4bK1"),
       "192.0.2.1", 5060, false},
      {"request to the Request-URI", request_to("sip:bob@pbx.example.test:5070"), "pbx.example.test", 5070, true},
      {"request to the Request-URI's default port", request_to("sip:bob@pbx.example.test"), "pbx.example.test", 5060,
       false},
      {"Request-URI maddr", request_to("sip:bob@pbx.example.test:5070;maddr=192.0.2.9"), "192.0.2.9", 5070, true},
      {"empty Request-URI maddr counts as absent", request_to("sip:bob@pbx.example.test;maddr="), "pbx.example.test",
       5060, false},
      {"loose route", request_to("sip:bob@192.0.2.5:5070", "<sip:proxy.example.test:5080;lr>"), "proxy.example.test",
       5080, true},
      {"loose route without port", request_to("sip:bob@192.0.2.5:5070", "<sip:proxy.example.test;lr>"),
       "proxy.example.test", 5060, false},
      {"strict route leaves the Request-URI", request_to("sip:bob@192.0.2.5:5070", "<sip:proxy.example.test>"),
       "192.0.2.5", 5070, true},
      {"answer without Via", std::string("SIP/2.0 200 OK\r\n") + kRestOfMessage, nullptr, 5060, false},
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
