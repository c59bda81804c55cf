// A stack given its own listening address (127.0.0.7, not the default route's address nor 127.0.0.1): the REGISTER
// and INVITE it sends name that address in Via and Contact, and its TCP and TLS connections leave from it, so that
// answers and new requests reach the one address it listens on (RFC 3261 18.1.1, 18.2.2, 8.1.1.8).
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "core/sipua_internal.h"
#include "peers/sip_text.h"
#include "peers/tcp_peer.h"
#include "peers/udp_peer.h"
#include "sipua/sipua.h"
#include "support/certificate_stack_fixture.h"
#include "support/test_certificates.h"
#include "support/tls_peer.h"
#include "transport/tls_context.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOwnAddress = "127.0.0.7";

struct transport_case {
  const char* name;
  int protocol;
  int secure;
};

void PrintTo(const transport_case& each, std::ostream* out) { *out << each.name; }

class GivenListeningAddress : public sipua_test::CertificateStackFixture,
                              public ::testing::WithParamInterface<transport_case> {
 protected:
  void SetUp() override {
    ASSERT_NE(certificates_, nullptr);
    CertificateStackFixture::SetUp();
    sipua_tls_ctx params{};
    copy_text(params.root_ca_cert, certificates_->path("ca.pem").c_str());
    ASSERT_EQ(sipua_set_tls_ctx(&params), 0);
    ASSERT_EQ(sipua_listen_addr(GetParam().protocol, kOwnAddress, 0, AF_INET, GetParam().secure), 0);
  }

  // Builds and sends the stack's own REGISTER to 127.0.0.1:port.
  static void send_register(uint16_t port) {
    osip_message_t* reg = nullptr;
    const std::string registrar = "sip:127.0.0.1:" + std::to_string(port);
    int rid = sipua_register_build_initial_register("<sip:alice@127.0.0.1>", registrar.c_str(), nullptr, 3600, &reg);
    ASSERT_GT(rid, 0);
    ASSERT_EQ(sipua_register_send_register(rid, reg), 0);
  }

  // Builds and sends the stack's own INVITE to bob at 127.0.0.1:port.
  static void send_invite(uint16_t port) {
    osip_message_t* invite = nullptr;
    const std::string to = "<sip:bob@127.0.0.1:" + std::to_string(port) + ">";
    ASSERT_EQ(sipua_call_build_initial_invite(&invite, to.c_str(), "<sip:alice@127.0.0.1>", nullptr, "hello"), 0);
    ASSERT_GT(sipua_call_send_initial_invite(invite), 0);
  }

  // A request as it arrived, and the address its connection came from (empty for UDP).
  struct arrival {
    std::string text;
    std::string source;
  };

  arrival arriving(void (*send)(uint16_t port)) {
    const std::string name = GetParam().name;
    if (name == "UDP") {
      peers::UdpPeer peer;
      locked([&] { send(peer.port()); });
      auto datagram = peer.receive(5s);
      return {datagram ? datagram->bytes : "", ""};
    }
    if (name == "TCP") {
      peers::TcpListener listener;
      locked([&] { send(listener.port()); });
      std::optional<peers::TcpPeer> connection = listener.accept(5s);
      if (!connection) return {};
      connection->receive_until("\r\n\r\n", 5s);
      return {connection->received(), connection->remote_host()};
    }
    sipua_test::TlsServer server(certificates_->path("server.pem"), certificates_->path("server.key"));
    locked([&] { send(server.port()); });
    server.receive_until("\r\n\r\n", 5s);
    auto sources = server.peer_hosts();
    return {server.received(), sources.empty() ? "" : sources.front()};
  }
};

TEST_P(GivenListeningAddress, ViaContactAndConnectionsNameIt) {
  const struct {
    const char* method;
    void (*send)(uint16_t port);
  } requests[] = {{"REGISTER", send_register}, {"INVITE", send_invite}};
  const std::string own = std::string(kOwnAddress) + ":" + std::to_string(sipua_ctx.fixed.transport->port);
  for (const auto& each : requests) {
    SCOPED_TRACE(each.method);
    const arrival request = arriving(each.send);
    ASSERT_EQ(peers::first_line(request.text).rfind(std::string(each.method) + " ", 0), 0U) << request.text;
    EXPECT_NE(peers::header_value(request.text, "Via").value_or("").find(" " + own), std::string::npos) << request.text;
    EXPECT_NE(peers::header_value(request.text, "Contact").value_or("").find("@" + own), std::string::npos)
        << request.text;
    if (GetParam().protocol == IPPROTO_TCP) EXPECT_EQ(request.source, kOwnAddress);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, GivenListeningAddress,
                         ::testing::Values(transport_case{"UDP", IPPROTO_UDP, 0}, transport_case{"TCP", IPPROTO_TCP, 0},
                                           transport_case{"TLS", IPPROTO_TCP, 1}),
                         [](const ::testing::TestParamInfo<transport_case>& info) { return info.param.name; });

}  // namespace
}  // namespace sipua
