// NDNS's lookup against a real dnsmasq on a loopback port, reached through the resolver's server-list seam.
//
// Scenarios (RFC 2782): the query is "_sip._udp." with the domain; the lower priority wins over two records; a domain
// with the service marked unavailable (target ".") gives 0; a domain without records gives -1; no domain gives -1;
// a result longer than the caller's buffer is cut and NUL-terminated; an account's registrar comes from SRV only for
// a name without a port (RFC 3263 4.2).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "peers/dnsmasq.h"
#include "phone/dns_worker.h"
#include "phone/ndns.h"
#include "phone/nserver.h"

namespace phone {
namespace {

class SrvLookup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dnsmasq_ = peers::Dnsmasq::start({{"_sip._udp.example.test", "localhost", 5070, 10, 5},
                                      {"_sip._udp.192.0.2.1", "localhost", 5070, 10, 5},
                                      {"_sip._udp.example.test", "no-such-host.invalid", 5080, 20, 90},
                                      {"_sip._udp.closed.test", "", 0, 0, 0}})
                   .release();
    if (dnsmasq_ == nullptr) return;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(dnsmasq_->port());
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    set_dns_servers({server});
  }
  static void TearDownTestSuite() {
    set_dns_servers({});
    delete dnsmasq_;
    dnsmasq_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(dnsmasq_, nullptr) << "dnsmasq did not start"; }

  static peers::Dnsmasq* dnsmasq_;
};

peers::Dnsmasq* SrvLookup::dnsmasq_ = nullptr;

TEST_F(SrvLookup, FindsTheServerOfADomain) {
  struct lookup_case {
    const char* domain;
    int result;
    const char* answer;
  };
  const lookup_case cases[] = {
      {"example.test", 1, "127.0.0.1:5070"}, {"closed.test", 0, ""}, {"unknown.test", -1, ""}, {nullptr, -1, ""}};
  for (const lookup_case& c : cases) {
    SCOPED_TRACE(c.domain != nullptr ? c.domain : "no domain");
    char answer[1024];
    std::memset(answer, 'x', sizeof answer);
    EXPECT_EQ(NDNS::FindServer(c.domain, answer, sizeof answer), c.result);
    EXPECT_STREQ(answer, c.answer);
  }
}

TEST_F(SrvLookup, ALongerResultIsCutToTheBuffer) {
  char answer[8];
  EXPECT_EQ(NDNS::FindServer("example.test", answer, sizeof answer), 1);
  EXPECT_STREQ(answer, "127.0.0");
}

// RFC 3263 4.2: only a name without a port is looked up by SRV; a numeric host and an explicit port are used as
// given, even where a record of that name exists.
TEST_F(SrvLookup, AnAccountsRegistrarComesFromSrvOnlyForANameWithoutPort) {
  struct account_case {
    const char* address;
    const char* registrar;
  };
  const account_case cases[] = {{"example.test", "sip:127.0.0.1:5070"},
                                {"example.test:5090", "sip:example.test:5090"},
                                {"192.0.2.1", "sip:192.0.2.1"},
                                {"192.0.2.1:5060", "sip:192.0.2.1:5060"}};
  for (const account_case& c : cases) {
    SCOPED_TRACE(c.address);
    ServerPtr account = NServer::ServerWithObject({{"address", QString::fromLatin1(c.address)}});
    resolve_servers(*account);
    EXPECT_EQ(account->text(QStringLiteral("registrar")), QString::fromLatin1(c.registrar));
  }
}

}  // namespace
}  // namespace phone
