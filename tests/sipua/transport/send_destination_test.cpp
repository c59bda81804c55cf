// Where the send callback puts each message, against a scripted loopback peer.
//
// Scenarios: an answer goes to the top Via's maddr, else its received address, on the rport port when the
// rport parameter has a value, else on the Via port (RFC 3261 18.2.2, RFC 3581 4); a request goes to a
// loose-routing first Route, while a strict route leaves it to the Request-URI and its maddr (RFC 3261
// 8.1.2, 16.12.1); a given host and port are used unchanged; the Via protocol picks the transport and an
// unknown one fails the send; a suppressed 101 still counts as sent; the message hook sees what is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/sipua_internal.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

std::string with_port(std::string text, int port) {
  for (size_t at = text.find("{PEER}"); at != std::string::npos; at = text.find("{PEER}"))
    text.replace(at, 6, std::to_string(port));
  return text;
}

std::string answer_with_via(const std::string& via) {
  return "SIP/2.0 200 OK\r\nVia: " + via +
         "\r\nFrom: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1>;tag=2\r\n"
         "Call-ID: destination-1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
}

std::string options(const std::string& request_uri, const std::string& route) {
  return "OPTIONS " + request_uri +
         " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bKdest\r\n"
         "From: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1>;tag=2\r\n"
         "Call-ID: destination-2\r\nCSeq: 2 OPTIONS\r\n" +
         (route.empty() ? "" : "Route: " + route + "\r\n") + "Content-Length: 0\r\n\r\n";
}

struct destination_case {
  const char* name;
  std::string message;  // "{PEER}" stands for the peer's port
};

class SendDestination : public sipua_test::StackFixture {
 protected:
  int send(const std::string& text, const char* host = nullptr, int port = 0) {
    auto message = sipua_test::parse_sip(with_port(text, peer.port()));
    int result = 0;
    locked([&] { result = send_message(nullptr, message.get(), host, port, 0); });
    return result;
  }

  void set_dont_send_101(int value) {
    locked([&] { sipua_set_option(SIPUA_OPT_DONT_SEND_101, &value); });
  }

  peers::UdpPeer peer;
};

TEST_F(SendDestination, EachMessageReachesTheAddressItNames) {
  const destination_case cases[] = {
      {.name = "rport value with received",
       .message = answer_with_via("SIP/2.0/UDP far.invalid:5999;branch=z9hG4bK1;received=127.0.0.1;rport={PEER}")},
      {.name = "bare rport keeps the Via port",
       .message = answer_with_via("SIP/2.0/UDP 127.0.0.1:{PEER};branch=z9hG4bK2;rport")},
      {.name = "maddr before received",
       .message =
           answer_with_via("SIP/2.0/UDP far.invalid:{PEER};branch=z9hG4bK3;maddr=127.0.0.1;received=other.invalid")},
      {.name = "protocol in lower case", .message = answer_with_via("SIP/2.0/udp 127.0.0.1:{PEER};branch=z9hG4bK4")},
      {.name = "loose route before the Request-URI",
       .message = options("sip:bob@far.invalid:5999", "<sip:127.0.0.1:{PEER};lr>")},
      {.name = "strict route leaves the Request-URI",
       .message = options("sip:bob@127.0.0.1:{PEER}", "<sip:far.invalid:5999>")},
      {.name = "Request-URI maddr", .message = options("sip:bob@far.invalid:{PEER};maddr=127.0.0.1", "")},
  };
  for (const destination_case& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(send(each.message), 0);
    auto datagram = peer.receive(2s);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(peers::header_value(datagram->bytes, "Call-ID").value_or(""),
              peers::header_value(each.message, "Call-ID").value_or("?"));
  }
}

TEST_F(SendDestination, AGivenHostAndPortWinOverTheMessage) {
  EXPECT_EQ(send(answer_with_via("SIP/2.0/UDP far.invalid:5999;branch=z9hG4bK5;rport=5998"), "127.0.0.1", peer.port()),
            0);
  EXPECT_TRUE(peer.receive(2s).has_value());
}

TEST_F(SendDestination, AViaWithoutKnownProtocolFailsTheSend) {
  EXPECT_EQ(send(answer_with_via("SIP/2.0/SCTP 127.0.0.1:{PEER};branch=z9hG4bK6")), -1);
  std::string no_via = answer_with_via("x");
  no_via.erase(no_via.find("Via: x\r\n"), 8);
  EXPECT_EQ(send(no_via), -1);
  EXPECT_FALSE(peer.receive(300ms).has_value());
}

TEST_F(SendDestination, ASuppressed101StillCountsAsSent) {
  std::string dialog_establishment = answer_with_via("SIP/2.0/UDP 127.0.0.1:{PEER};branch=z9hG4bK7");
  dialog_establishment.replace(0, 14, "SIP/2.0 101 Dialog Establishement");
  set_dont_send_101(1);
  EXPECT_EQ(send(dialog_establishment), 0);
  EXPECT_FALSE(peer.receive(300ms).has_value());
  EXPECT_EQ(send(answer_with_via("SIP/2.0/UDP 127.0.0.1:{PEER};branch=z9hG4bK8")), 0);  // only 101 is held back
  EXPECT_TRUE(peer.receive(2s).has_value());

  set_dont_send_101(0);
  EXPECT_EQ(send(dialog_establishment), 0);
  auto datagram = peer.receive(2s);
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(peers::status_code(datagram->bytes), 101);
}

int hooked_sends = 0;
void count_sent(osip_message_t*, int received) {
  if (received == 0) ++hooked_sends;
}

TEST_F(SendDestination, TheMessageHookSeesEverySentMessage) {
  hooked_sends = 0;
  locked([] { sipua_set_cbsip_message(count_sent); });
  EXPECT_EQ(send(answer_with_via("SIP/2.0/UDP 127.0.0.1:{PEER};branch=z9hG4bK9")), 0);
  EXPECT_EQ(hooked_sends, 1);
  EXPECT_TRUE(peer.receive(2s).has_value());
}

}  // namespace
}  // namespace sipua
