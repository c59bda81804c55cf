// The SIP manager against a real kamailio, one account's registrar found by SRV through a real dnsmasq.
//
// Scenarios (RFC 3261 section 10, RFC 3263 section 4.2 for the SRV step):
// - two active accounts, one by SRV: both are registered, each announced once as logged in, and kamailio keeps a
//   binding for each, and the trace file holds the REGISTERs;
// - Stop un-registers every logged-in account: each ends in the logged-out state;
// - a wrong password (401 after the credentials): three new lookups, then one error notice.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/dnsmasq.h"
#include "peers/kamailio.h"
#include "phone/ndns.h"
#include "phone/password_transformer.h"
#include "secret_service.h"

namespace phone {
namespace {

QVariantMap account(const char* user, const QString& address) {
  return {{"user", user}, {"address", address}, {"active", true}};
}

struct TraceText : TraceTextSink {
  void clear() override { text.clear(); }
  void append(const QString& more) override { text += more; }
  QString text;
};

class NsipKamailio : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    // No sound server: the phone goes on without sound rather than spawn one.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    engine::set_listen_address("127.0.0.1");
  }
  void TearDown() override { set_dns_servers({}); }

  static void use_dns(const peers::Dnsmasq& dns) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(dns.port());
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    set_dns_servers({server});
  }
};

TEST_F(NsipKamailio, RegistersEveryActiveAccountAndUnregistersOnStop) {
  auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  auto dns = peers::Dnsmasq::start({{"_sip._udp.srv.test", "localhost", kamailio->port(), 10, 5}});
  ASSERT_NE(dns, nullptr);
  use_dns(*dns);
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder_.path() / "cache").string()));
  ASSERT_TRUE(NTrace::OpenTraceFile(true, 0));
  NSIP& manager = make_manager(
      {account("alice", QStringLiteral("127.0.0.1:%1").arg(kamailio->port())), account("bob", "srv.test")});
  manager.Start();
  run_until([&] { return NSIP::LoggedServers().size() == 2; });
  ASSERT_EQ(NSIP::LoggedServers().size(), 2);
  EXPECT_EQ(manager.Servers()[1]->text(QStringLiteral("registrar")),
            QStringLiteral("sip:127.0.0.1:%1").arg(kamailio->port()));
  ASSERT_EQ(notices_.notices.size(), 2);
  const std::string bindings = kamailio->rpc("ul.dump");
  EXPECT_NE(bindings.find("alice"), std::string::npos) << bindings;
  EXPECT_NE(bindings.find("bob"), std::string::npos) << bindings;
  TraceText trace;
  NTrace::LoadTextInto(trace);
  EXPECT_TRUE(trace.text.contains(QStringLiteral("REGISTER sip:127.0.0.1:%1").arg(kamailio->port())));
  NTrace::CloseTraceFile();
  qunsetenv("XDG_CACHE_HOME");

  manager.Stop();
  run_until([&] {
    return std::all_of(manager.Servers().begin(), manager.Servers().end(),
                       [](const ServerPtr& server) { return server->number(QStringLiteral("status")) == 4; });
  });
  for (const ServerPtr& server : manager.Servers()) EXPECT_EQ(server->number(QStringLiteral("status")), 4);
  EXPECT_EQ(notices_.notices.size(), 4);
}

TEST_F(NsipKamailio, AWrongPasswordIsLookedUpThreeTimesThenAnnouncedOnce) {
  peers::KamailioOptions options;
  options.accounts = {{"carol", "the right one"}};
  auto kamailio = peers::Kamailio::start(options);
  ASSERT_NE(kamailio, nullptr);
  platform_test::secret_service();
  auto secrets = std::make_shared<platform::SecretStore>();
  const QString address = QStringLiteral("127.0.0.1:%1").arg(kamailio->port());
  ASSERT_TRUE(secrets->store_password(address, QStringLiteral("carol"), QStringLiteral("a wrong one")));
  QVariantMap carol = account("carol", address);
  carol.insert(QStringLiteral("password"), kPasswordInSecretStore);
  NSIP& manager = make_manager({carol}, secrets);
  manager.Start();
  run_until([&] { return !notices_.notices.isEmpty(); }, std::chrono::seconds(30));
  ASSERT_EQ(notices_.notices.size(), 1);
  EXPECT_EQ(std::get<0>(notices_.notices[0]), QStringLiteral("Login error"));
  // The first lookup and three after a 401 each tell the lines a registration starts; the error once more.
  run_for(std::chrono::seconds(2));
  EXPECT_EQ(lines_.registering.size(), 5);
  EXPECT_EQ(notices_.notices.size(), 1);
  EXPECT_EQ(manager.Servers().front()->number(QStringLiteral("status")), 2);
}

}  // namespace
}  // namespace phone
