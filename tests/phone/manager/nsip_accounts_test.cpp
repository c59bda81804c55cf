// The SIP manager's accounts: resolved addresses, peer-to-peer pseudo-accounts and the live set.
//
// Scenarios: a numeric or empty address is not resolved; a host name with a port suffix is resolved by its host; a
// peer pseudo-account keeps the full name as display name and has a URI-safe user; pseudo-accounts leave the live
// set with a logging notice; waiting accounts are those with a REGISTER out and no answer; with DNSevery on a
// request URI takes the resolved registrar's host, with it off it keeps its own.
#include <gtest/gtest.h>

#include <QUrl>

#include "nsip_fixture.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "platform/user_name.h"

namespace phone {
namespace {

TEST(DecodeServerAddress, ResolvesTheHostWithoutItsPort) {
  struct decode_case {
    const char* address;
    bool decoded;
    QStringList addresses;
  };
  const decode_case cases[] = {{"", false, {}},
                               {"192.0.2.7", false, {}},
                               {"localhost:5080", true, {QStringLiteral("127.0.0.1")}},
                               {"localhost", true, {QStringLiteral("127.0.0.1")}},
                               {"no-such-host.invalid", false, {}}};
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.address);
    NServer server;
    server.setValue(QString::fromLatin1(c.address), QStringLiteral("address"));
    EXPECT_EQ(NSIP::DecodeServerAddress(server), c.decoded);
    EXPECT_EQ(server.valueForKey(QStringLiteral("decAddrArray")).toStringList(), c.addresses);
  }
}

class Accounts : public phone_test::NsipFixture {};

TEST_F(Accounts, APeerPseudoAccountHasAUriSafeUser) {
  NSIP& manager = make_manager();
  const ServerPtr peer = manager.CreateP2PLocalServer(QStringLiteral("192.0.2.9"));
  ASSERT_NE(peer, nullptr);
  const QString name = platform::full_user_name().isEmpty() ? QStringLiteral("Tavrinolex") : platform::full_user_name();
  EXPECT_EQ(peer->text(QStringLiteral("dispName")), name);
  EXPECT_FALSE(peer->text(QStringLiteral("user")).contains(QLatin1Char(' ')));
  EXPECT_EQ(QUrl::fromPercentEncoding(peer->text(QStringLiteral("user")).toUtf8()), name);
  EXPECT_EQ(peer->number(QStringLiteral("regId")), NServer::kLocalRegId);
  EXPECT_TRUE(peer->IsLocal());
  EXPECT_EQ(peer->number(QStringLiteral("rtpPort")), 10500);
}

TEST_F(Accounts, PseudoAccountsLeaveWithALoggingNotice) {
  NSIP& manager = make_manager();
  int logging = 0;
  QObject::connect(&manager, &NSIP::LoggingChangeNotification, [&] { ++logging; });
  manager.RemoveLocalServers();
  EXPECT_EQ(logging, 0);
  manager.AddServer(manager.CreateP2PLocalServer(QStringLiteral("192.0.2.9")));
  auto waiting = NServer::ServerWithObject({{"user", "alice"}, {"address", "a.test"}, {"regId", 4}});
  manager.AddServer(waiting);
  EXPECT_EQ(manager.NumberOfWaitingServers(), 1);
  manager.RemoveLocalServers();
  EXPECT_EQ(logging, 1);
  ASSERT_EQ(manager.Servers().size(), 1);
  EXPECT_EQ(manager.Servers().front(), waiting);
}

TEST_F(Accounts, DnsEveryPutsTheRegistrarsHostIntoTheRequestUri) {
  make_manager();
  NServer server;
  server.setValue(QStringLiteral("sip:192.0.2.5:5070"), QStringLiteral("registrar"));
  const std::pair<bool, const char*> cases[] = {{true, "192.0.2.5"}, {false, "own.test"}};
  for (const auto& [dns_every, host] : cases) {
    defaults_->set(QStringLiteral("DNSevery"), dns_every);
    osip_message_t* request = nullptr;
    osip_message_init(&request);
    osip_uri_init(&request->req_uri);
    osip_uri_parse(request->req_uri, "sip:bob@own.test");
    NSIPCommands::SetHostInMessage(request, server);
    EXPECT_STREQ(request->req_uri->host, host);
    osip_message_free(request);
  }
}

}  // namespace
}  // namespace phone
