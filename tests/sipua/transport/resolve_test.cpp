// Name resolution through the DNS cache, and whether a transaction's destination could use DNS SRV.
//
// Scenarios: a cached host (any case) resolves to its fixed address with the traces of each step;
// entries chain in table order; the "sip" service (port -1) bypasses the cache; a numeric host (after the cache) of
// the stack's family becomes an address without the resolver, a name or another family does not; UDP gives datagram
// and other protocols stream results; a missing host and an unresolvable one. No name here reaches
// the system's DNS server: every resolved name is numeric or in the cache.
// SRV decision table, RFC 3263 4.2 (a numeric host, IPv4 or IPv6, or an explicit port means no SRV),
// RFC 3261 16.12/8.1.2 (a first Route with "lr" is the next hop, else the request-URI and its "maddr"),
// RFC 3261 18.2.2 and RFC 3581 4 (answers go to "maddr", else "received", else the sent-by host; an
// "rport" value names the port); no top Via is a bad parameter.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cstring>
#include <string>

#include "address/address_discovery.h"
#include "core/sipua_internal.h"
#include "sipua/sipua.h"
#include "support/parsed_message.h"
#include "support/trace_capture.h"

namespace sipua {
namespace {

using sipua_test::TraceCapture;

class NameResolution : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sipua_init(), 0); }
  void TearDown() override {
    sipua_enable_ipv6(0);
    sipua_quit();
  }

  static void cache(const char* host, const char* address) {
    sipua_dns_cache entry{};
    copy_text(entry.host, host);
    copy_text(entry.ip, address);
    ASSERT_EQ(sipua_set_option(SIPUA_OPT_DNS_CACHE, &entry), 0);
  }

  // "address port" of the first result, with its socket type; empty when resolution failed.
  static std::string resolve(const char* host, int port, int protocol, int* socket_type = nullptr) {
    addrinfo* results = nullptr;
    if (sipua_get_addrinfo(&results, host, port, protocol) != 0) return "";
    char address[NI_MAXHOST];
    char service[NI_MAXSERV];
    getnameinfo(results->ai_addr, results->ai_addrlen, address, sizeof address, service, sizeof service,
                NI_NUMERICHOST | NI_NUMERICSERV);
    if (socket_type != nullptr) *socket_type = results->ai_socktype;
    freeaddrinfo(results);
    return std::string(address) + " " + service;
  }

  TraceCapture trace;
};

TEST_F(NameResolution, CachedHostResolvesToItsFixedAddress) {
  cache("pbx.example.test", "192.0.2.44");
  int socket_type = 0;
  EXPECT_EQ(resolve("PBX.Example.Test", 5070, IPPROTO_UDP, &socket_type), "192.0.2.44 5070");
  EXPECT_EQ(socket_type, SOCK_DGRAM);
  EXPECT_EQ(trace.count("sipua option set: dns cache used:PBX.Example.Test -> 192.0.2.44\n"), 1);
  EXPECT_EQ(trace.count("DNS resolution with 192.0.2.44:5070\n"), 1);
  EXPECT_EQ(trace.count("getaddrinfo returned the following addresses:\n"), 1);
  EXPECT_EQ(trace.count("192.0.2.44 port 5070\n"), 1);
}

TEST_F(NameResolution, NumericHostsBecomeAddressesWithoutTheResolver) {
  cache("127.0.0.9", "192.0.2.46");
  struct numeric_case {
    const char* host;
    int port;
    int ipv6;
    const char* address;  // "address port", empty when no numeric address is given
  } const cases[] = {
      {.host = "192.0.2.1", .port = 5070, .ipv6 = 0, .address = "192.0.2.1 5070"},
      {.host = "127.0.0.9", .port = 5060, .ipv6 = 0, .address = "192.0.2.46 5060"},
      {.host = "::1", .port = 5062, .ipv6 = 1, .address = "::1 5062"},
      {.host = "::1", .port = 5062, .ipv6 = 0, .address = ""},
      {.host = "192.0.2.1", .port = 5062, .ipv6 = 1, .address = ""},
      {.host = "pbx.example.test", .port = 5060, .ipv6 = 0, .address = ""},
      {.host = "192.0.2.1", .port = -1, .ipv6 = 0, .address = ""},
      {.host = "192.0.2.1", .port = 70000, .ipv6 = 0, .address = ""},
  };
  for (const numeric_case& tried : cases) {
    sipua_enable_ipv6(tried.ipv6);
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string found;
    if (sipua_numeric_address(tried.host, tried.port, &address, &length)) {
      char host[NI_MAXHOST];
      char service[NI_MAXSERV];
      getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV);
      found = std::string(host) + " " + service;
    }
    EXPECT_EQ(found, tried.address) << tried.host << " " << tried.port << " ipv6 " << tried.ipv6;
  }
  EXPECT_EQ(trace.count("DNS resolution with 192.0.2.1:5070\n"), 0);
}

TEST_F(NameResolution, CacheEntriesChainInTableOrder) {
  cache("a.example.test", "b.example.test");
  cache("b.example.test", "192.0.2.45");
  EXPECT_EQ(resolve("a.example.test", 5060, IPPROTO_UDP), "192.0.2.45 5060");
  EXPECT_EQ(trace.count("sipua option set: dns cache used:a.example.test -> b.example.test\n"), 1);
  EXPECT_EQ(trace.count("sipua option set: dns cache used:b.example.test -> 192.0.2.45\n"), 1);
}

TEST_F(NameResolution, SipServiceBypassesTheCache) {
  cache("127.0.0.1", "192.0.2.44");
  EXPECT_EQ(resolve("127.0.0.1", -1, IPPROTO_UDP), "127.0.0.1 5060");
  EXPECT_EQ(trace.count("SRV resolution with udp-sip-127.0.0.1\n"), 1);
  EXPECT_EQ(trace.count_containing("dns cache used"), 0);
  EXPECT_EQ(resolve("127.0.0.1", 5060, IPPROTO_UDP), "192.0.2.44 5060");
}

TEST_F(NameResolution, OtherProtocolsGiveStreamResults) {
  int socket_type = 0;
  EXPECT_EQ(resolve("127.0.0.1", 5061, IPPROTO_TCP, &socket_type), "127.0.0.1 5061");
  EXPECT_EQ(socket_type, SOCK_STREAM);
}

TEST_F(NameResolution, MissingHostIsABadParameter) {
  addrinfo* results = nullptr;
  EXPECT_EQ(sipua_get_addrinfo(&results, nullptr, 5060, IPPROTO_UDP), SIPUA_BADPARAMETER);
  EXPECT_EQ(results, nullptr);
}

TEST_F(NameResolution, UnresolvableHostIsUnknown) {
  // With the IPv6 switch on only IPv6 results are asked for, which an IPv4 text cannot give.
  sipua_enable_ipv6(1);
  addrinfo* results = nullptr;
  EXPECT_EQ(sipua_get_addrinfo(&results, "127.0.0.1", 5060, IPPROTO_UDP), SIPUA_UNKNOWN_HOST);
  EXPECT_EQ(results, nullptr);
  EXPECT_EQ(trace.count_containing("getaddrinfo failure. 127.0.0.1:5060 ("), 1);
}

const char* const kRequestHeaders =
    "From: <sip:alice@example.test>;tag=1\r\n"
    "To: <sip:bob@example.test>\r\n"
    "Call-ID: 42\r\n"
    "CSeq: 20 INVITE\r\n"
    "Content-Length: 0\r\n\r\n";

std::string request(const std::string& uri, const std::string& route = "") {
  std::string text = "INVITE " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK1\r\n";
  if (!route.empty()) text += "Route: " + route + "\r\n";
  return text + kRequestHeaders;
}

std::string answer(const std::string& via) {
  return "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP " + via + "\r\n" + kRequestHeaders;
}

int srv_decision(const std::string& text) {
  sipua_test::parsed_message message = sipua_test::parse_sip(text);
  EXPECT_NE(message, nullptr) << text;
  if (message == nullptr) return -1;
  osip_srv_record_t record{};
  return _sipua_srv_lookup(nullptr, message.get(), &record);
}

TEST_F(NameResolution, SrvIsAskedOnlyForAHostNameWithoutPort) {
  struct {
    const char* name;
    std::string message;
    int result;
  } const cases[] = {
      {.name = "numeric IPv4 request-URI", .message = request("sip:bob@192.0.2.5"), .result = SIPUA_UNKNOWN_HOST},
      {.name = "IPv6 request-URI", .message = request("sip:bob@[2001:db8::1]"), .result = SIPUA_UNKNOWN_HOST},
      {.name = "host name with port", .message = request("sip:bob@pbx.example.test:5070"), .result = SIPUA_OK},
      {.name = "host name without port",
       .message = request("sip:bob@pbx.example.test"),
       .result = SIPUA_UNDEFINED_ERROR},
      {.name = "numeric maddr",
       .message = request("sip:bob@pbx.example.test;maddr=192.0.2.9"),
       .result = SIPUA_UNKNOWN_HOST},
      {.name = "named maddr, URI port",
       .message = request("sip:bob@pbx.example.test:5070;maddr=proxy.example.test"),
       .result = SIPUA_OK},
      {.name = "loose route, numeric",
       .message = request("sip:bob@pbx.example.test", "<sip:192.0.2.7;lr>"),
       .result = SIPUA_UNKNOWN_HOST},
      {.name = "loose route with port",
       .message = request("sip:bob@pbx.example.test", "<sip:proxy.example.test:5080;lr>"),
       .result = SIPUA_OK},
      {.name = "loose route wins over a numeric URI",
       .message = request("sip:bob@192.0.2.5", "<sip:proxy.example.test;lr>"),
       .result = SIPUA_UNDEFINED_ERROR},
      {.name = "strict route leaves the URI",
       .message = request("sip:bob@pbx.example.test", "<sip:192.0.2.7>"),
       .result = SIPUA_UNDEFINED_ERROR},
      {.name = "answer, Via host name",
       .message = answer("pbx.example.test;branch=z9hG4bK1"),
       .result = SIPUA_UNDEFINED_ERROR},
      {.name = "answer, Via port", .message = answer("pbx.example.test:5062;branch=z9hG4bK1"), .result = SIPUA_OK},
      {.name = "answer, numeric Via", .message = answer("192.0.2.1;branch=z9hG4bK1"), .result = SIPUA_UNKNOWN_HOST},
      {.name = "answer, numeric received",
       .message = answer("pbx.example.test;received=192.0.2.3;branch=z9hG4bK1"),
       .result = SIPUA_UNKNOWN_HOST},
      {.name = "answer, rport value",
       .message = answer("pbx.example.test;rport=5090;branch=z9hG4bK1"),
       .result = SIPUA_OK},
      {.name = "answer, rport without value",
       .message = answer("pbx.example.test;rport;branch=z9hG4bK1"),
       .result = SIPUA_UNDEFINED_ERROR},
      {.name = "answer, numeric maddr",
       .message = answer("pbx.example.test;maddr=192.0.2.8;branch=z9hG4bK1"),
       .result = SIPUA_UNKNOWN_HOST},
      {.name = "no Via",
       .message = std::string("INVITE sip:bob@pbx.example.test SIP/2.0\r\n") + kRequestHeaders,
       .result = SIPUA_BADPARAMETER},
  };
  for (const auto& c : cases) EXPECT_EQ(srv_decision(c.message), c.result) << c.name;
}

}  // namespace
}  // namespace sipua
