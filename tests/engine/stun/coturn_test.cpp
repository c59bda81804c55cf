// The client side against a real coturn running as a plain STUN server on 127.0.0.1 and 127.0.0.2.
//
// Scenarios (RFC 3489 sections 9 and 10): the binding test finds the mapped address (the client's own on loopback)
// and the changed address (the alternate address and port); the change-IP and change-port tests are answered from
// the alternates and taken; with nothing between client and server the series finds an open host, preserves the
// port and hears its own hairpin request; told that the client's address is not its own, it finds a full cone;
// the discovery records the client's address for the user; a single test copies the mapped address back; a socket
// pair gets consecutive public ports, the lower one even.
#include "peers/coturn.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "sipua/sipua.h"
#include "stun_client.h"
#include "stun_request.h"
#include "support/local_layer.h"

namespace stun_test {
namespace {

using engine::StunAddress4;

constexpr uint32_t kCoturnPrimary = 0x7F000001;
constexpr uint32_t kCoturnAlternate = 0x7F000002;

class Coturn : public LocalLayerFixture {
 protected:
  void SetUp() override {
    coturn = peers::Coturn::start();
    ASSERT_NE(coturn, nullptr) << "coturn did not start; see the test output";
    server = StunAddress4{coturn->port(), kCoturnPrimary};
  }

  // The genuine answer to one test sent from `fd`, if it comes within a second.
  std::optional<engine::StunMessage> answer_to(engine::Socket fd, int test) {
    engine::UInt128 id{};
    engine::stunSendTest(fd, server, engine::StunAtrString{}, engine::StunAtrString{}, test, false, &id);
    engine::stun_expected_answer expected = engine::make_expected_answer(test, server, id);
    pollfd socket{fd, POLLIN, 0};
    while (poll(&socket, 1, 1000) > 0) {
      char buf[engine::STUN_MAX_MESSAGE_SIZE];
      int len = sizeof buf;
      StunAddress4 from{};
      engine::StunMessage answer;
      if (engine::getMessage(fd, buf, &len, &from.addr, &from.port, false) &&
          engine::stunParseMessage(buf, static_cast<unsigned int>(len), answer, false) &&
          engine::answer_matches(expected, answer, from))
        return answer;
    }
    return std::nullopt;
  }

  std::unique_ptr<peers::Coturn> coturn;
  StunAddress4 server{};
};

TEST_F(Coturn, BindingTestFindsTheMappedAndTheChangedAddress) {
  uint16_t port = 0;
  engine::Socket fd = engine::INVALID_SOCKET;
  ASSERT_TRUE(with_free_port_pair([&](uint16_t pair) {
    port = pair;
    fd = engine::openPort(port, kClientAddress, false);
    return fd != engine::INVALID_SOCKET;
  }));
  std::optional<engine::StunMessage> answer = answer_to(fd, 1);
  close(fd);
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->hasMappedAddress);
  EXPECT_EQ(answer->mappedAddress.ipv4, (StunAddress4{port, kClientAddress}));
  ASSERT_TRUE(answer->hasChangedAddress);
  EXPECT_EQ(answer->changedAddress.ipv4, (StunAddress4{coturn->alternate_port(), kCoturnAlternate}));
}

TEST_F(Coturn, ChangeRequestsAreAnsweredFromTheAlternates) {
  engine::Socket fd = engine::INVALID_SOCKET;
  ASSERT_TRUE(with_free_port_pair([&](uint16_t port) {
    fd = engine::openPort(port, kClientAddress, false);
    return fd != engine::INVALID_SOCKET;
  }));
  std::optional<engine::StunMessage> changed_ip = answer_to(fd, 2);
  std::optional<engine::StunMessage> changed_port = answer_to(fd, 3);
  close(fd);
  ASSERT_TRUE(changed_ip.has_value());
  EXPECT_EQ(changed_ip->sourceAddress.ipv4, (StunAddress4{coturn->port(), kCoturnAlternate}));
  ASSERT_TRUE(changed_port.has_value());
  EXPECT_EQ(changed_port->sourceAddress.ipv4, (StunAddress4{coturn->alternate_port(), kCoturnPrimary}));
}

TEST_F(Coturn, NothingBetweenClientAndServerIsAnOpenHost) {
  set_client_is_local(true);
  uint16_t port = 0;
  StunAddress4 source{0, kClientAddress};
  bool preserve_port = false;
  bool hairpin = false;
  engine::StunNatType type = engine::StunTypeFailure;
  with_free_port_pair([&](uint16_t pair) {
    port = pair;
    type = engine::stunNatType(server, false, &preserve_port, &hairpin, port, &source);
    return type != engine::StunTypeFailure;
  });
  EXPECT_EQ(type, engine::StunTypeOpen);
  EXPECT_EQ(source, (StunAddress4{port, kClientAddress}));
  EXPECT_TRUE(preserve_port);
  EXPECT_TRUE(hairpin);
}

TEST_F(Coturn, AddressThatIsNotOursBehindAnAnsweringServerIsAFullCone) {
  StunAddress4 source{0, kClientAddress};
  EXPECT_EQ(engine::stunNatType(server, false, nullptr, nullptr, 0, &source), engine::StunTypeIndependentFilter);
}

TEST_F(Coturn, DiscoveryRecordsTheAddressTheServerSaw) {
  std::string text = "127.0.0.1:" + std::to_string(coturn->port());
  EXPECT_EQ(engine::STUN_Map_Addresses("alice", text.c_str()), 1);
  const sipua::nat_mapping* node = sipua::Qelm_Mapped_Addr[0].mappings;
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->user, "alice");
  EXPECT_EQ(node->mapped_ip, kClientAddress);
  EXPECT_EQ(sipua::Qelm_Mapped_Addr[0].local_ip, htonl(kClientAddress));
  sipua::STUN_Init();
}

TEST_F(Coturn, SingleTestCopiesTheMappedAddressBack) {
  uint16_t port = free_port_pair();
  StunAddress4 source{port, kClientAddress};
  engine::stunTest(server, 1, false, &source);
  EXPECT_EQ(source, (StunAddress4{port, kClientAddress}));
}

TEST_F(Coturn, SocketPairGetsConsecutivePublicPortsFromAnEvenOne) {
  StunAddress4 source{0, kClientAddress};
  StunAddress4 mapped{};
  engine::Socket low = engine::INVALID_SOCKET;
  engine::Socket high = engine::INVALID_SOCKET;
  ASSERT_TRUE(with_free_port_pair(
      [&](uint16_t port) { return engine::stunOpenSocketPair(server, &mapped, &low, &high, port, &source, false); }));
  EXPECT_EQ(mapped.port % 2, 0);
  EXPECT_EQ(mapped.addr, kClientAddress);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(high, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(ntohs(bound.sin_port), mapped.port + 1);
  close(low);
  close(high);
}

}  // namespace
}  // namespace stun_test
