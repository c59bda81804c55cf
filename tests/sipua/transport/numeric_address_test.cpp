// The numeric host and port of a peer's address, as received datagrams and accepted connections are named: IPv4
// addresses are written by the stack itself and must read as getnameinfo's numeric form would, IPv6 ones go through
// getnameinfo; a host buffer too small for the text gives no host at all rather than a cut one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "transport/socket_setup.h"

namespace sipua {
namespace {

sockaddr_storage address_of(int family, const char* host, uint16_t port) {
  sockaddr_storage address{};
  if (family == AF_INET) {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET, host, &ipv4.sin_addr), 1);
  } else {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET6, host, &ipv6.sin6_addr), 1);
  }
  return address;
}

socklen_t length_of(int family) { return family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6); }

TEST(NumericAddress, NamesTheHostAndPortAsGetnameinfoDoes) {
  const struct {
    int family;
    const char* host;
    uint16_t port;
  } cases[] = {
      {AF_INET, "0.0.0.0", 0},          {AF_INET, "127.0.0.1", 5060}, {AF_INET, "255.255.255.255", 65535},
      {AF_INET, "10.20.30.40", 1},      {AF_INET, "192.0.2.9", 5061}, {AF_INET6, "::1", 5060},
      {AF_INET6, "2001:db8::7", 40000},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.host);
    sockaddr_storage address = address_of(each.family, each.host, each.port);
    char expected_host[NI_MAXHOST];
    char expected_service[NI_MAXSERV];
    ASSERT_EQ(
        getnameinfo(reinterpret_cast<const sockaddr*>(&address), length_of(each.family), expected_host,
                    sizeof expected_host, expected_service, sizeof expected_service, NI_NUMERICHOST | NI_NUMERICSERV),
        0);
    char host[NI_MAXHOST];
    int port = -1;
    ASSERT_TRUE(numeric_address(address, length_of(each.family), host, sizeof host, &port));
    EXPECT_STREQ(host, expected_host);
    EXPECT_EQ(port, std::stoi(expected_service));
  }
}

TEST(NumericAddress, AHostBufferTooSmallGivesNoHostAndNoPort) {
  sockaddr_storage widest = address_of(AF_INET, "255.255.255.255", 5060);
  char host[INET_ADDRSTRLEN];
  int port = -1;
  EXPECT_TRUE(numeric_address(widest, sizeof(sockaddr_in), host, sizeof host, &port));
  EXPECT_STREQ(host, "255.255.255.255");
  EXPECT_FALSE(numeric_address(widest, sizeof(sockaddr_in), host, sizeof host - 1, &port));
  EXPECT_STREQ(host, "");
  EXPECT_EQ(port, 0);

  sockaddr_storage ipv6 = address_of(AF_INET6, "2001:db8::7", 5060);
  port = -1;
  EXPECT_FALSE(numeric_address(ipv6, sizeof(sockaddr_in6), host, 4, &port));
  EXPECT_STREQ(host, "");
  EXPECT_EQ(port, 0);
}

TEST(NumericAddress, AnAddressShorterThanItsFamilyIsNotNamed) {
  sockaddr_storage address = address_of(AF_INET, "127.0.0.1", 5060);
  char host[NI_MAXHOST] = "unchanged";
  int port = -1;
  EXPECT_FALSE(numeric_address(address, sizeof(sockaddr_in) - 1, host, sizeof host, &port));
  EXPECT_STREQ(host, "");
  EXPECT_EQ(port, 0);
}

}  // namespace
}  // namespace sipua
