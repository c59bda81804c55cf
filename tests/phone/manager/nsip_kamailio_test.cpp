// The SIP manager against a real kamailio, one account's registrar found by SRV through a real dnsmasq.
//
// Scenarios (RFC 3261 section 10, RFC 3263 section 4.2 for the SRV step, RFC 3581 for rport):
// - two active accounts, one by SRV: both are registered, each announced once as logged in, and kamailio keeps a
//   binding for each, and the trace file holds the REGISTERs; with kamailio's 45 s bindings both are refreshed;
// - Stop un-registers every logged-in account: each ends in the logged-out state;
// - a wrong password (401 after the credentials, RFC 3261 22.2): no new lookup, one error notice; once the password
//   is changed the account registers;
// - a change of the outbound proxy un-registers and registers again; a change of a codec sends nothing;
// - with the registrar stopped, a REGISTER that fails without an answer is sent once more without the outbound
//   proxy (";removeRoute" once), then retried every 5 s;
// - a 403 whose Via shows another public port is answered by a new REGISTER from that port (and kamailio's 200, which
//   shows the relay's port, by one more); at quitting, the un-REGISTER names the live registration, so kamailio drops
//   the binding.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <atomic>
#include <regex>
#include <thread>

#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/dnsmasq.h"
#include "peers/kamailio.h"
#include "peers/udp_peer.h"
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

// The messages in the trace file whose start line begins with `start`, oldest first, each up to the end of its
// headers.
std::vector<std::string> traced_messages(const QString& start) {
  TraceText trace;
  NTrace::LoadTextInto(trace);
  const QRegularExpression message(QRegularExpression::escape(start) + QStringLiteral("(?:[^\\r\\n]+\\r?\\n)+"));
  std::vector<std::string> messages;
  for (const QRegularExpressionMatch& match : message.globalMatch(trace.text))
    messages.push_back(match.captured().toStdString());
  return messages;
}

// The REGISTERs of the user in the trace file, oldest first.
std::vector<std::string> traced_registers(const QString& user) {
  std::vector<std::string> registers;
  for (std::string& request : traced_messages(QStringLiteral("REGISTER sip:"))) {
    if (peers::header_value(request, "From").value_or("").find("sip:" + user.toStdString() + "@") != std::string::npos)
      registers.push_back(std::move(request));
  }
  return registers;
}

// A 200 to the request is in the trace file.
bool answered(const std::string& request) {
  const std::vector<std::string> answers = traced_messages(QStringLiteral("SIP/2.0 200"));
  return std::any_of(answers.begin(), answers.end(), [&](const std::string& answer) {
    return peers::header_value(answer, "Call-ID") == peers::header_value(request, "Call-ID") &&
           peers::header_value(answer, "CSeq") == peers::header_value(request, "CSeq");
  });
}

bool is_unregister(const std::string& request) { return peers::header_value(request, "Expires") == "0"; }

// Relays UDP between the phone and kamailio, and answers the phone's first REGISTER itself with a 403 whose top Via
// tells of another public port.
class Canned403Relay {
 public:
  Canned403Relay(uint16_t kamailio_port, uint16_t public_port)
      : kamailio_port_(kamailio_port), public_port_(public_port), thread_([this] { relay(); }) {}
  ~Canned403Relay() {
    stopping_ = true;
    thread_.join();
  }
  Canned403Relay(const Canned403Relay&) = delete;
  Canned403Relay& operator=(const Canned403Relay&) = delete;

  uint16_t port() const { return socket_.port(); }

 private:
  void relay() {
    while (!stopping_) {
      std::optional<peers::Datagram> datagram = socket_.receive(std::chrono::milliseconds(50));
      if (!datagram) continue;
      if (datagram->from_port == kamailio_port_) {
        socket_.send_to(phone_port_, datagram->bytes);
        continue;
      }
      phone_port_ = datagram->from_port;
      if (!refused_ && peers::first_line(datagram->bytes).starts_with("REGISTER ")) {
        refused_ = true;
        socket_.send_to(phone_port_, refusal(datagram->bytes));
        continue;
      }
      socket_.send_to(kamailio_port_, datagram->bytes);
    }
  }

  std::string refusal(const std::string& request) const {
    static const std::regex empty_rport(";rport(?=;|$)");
    const std::string via = std::regex_replace(peers::header_value(request, "Via").value_or(""), empty_rport, "");
    return peers::sip_message({"SIP/2.0 403 Forbidden",
                               "Via: " + via + ";received=127.0.0.1;rport=" + std::to_string(public_port_),
                               "From: " + peers::header_value(request, "From").value_or(""),
                               "To: " + peers::header_value(request, "To").value_or("") + ";tag=relay",
                               "Call-ID: " + peers::header_value(request, "Call-ID").value_or(""),
                               "CSeq: " + peers::header_value(request, "CSeq").value_or("")});
  }

  peers::UdpPeer socket_;
  const uint16_t kamailio_port_;
  const uint16_t public_port_;
  uint16_t phone_port_ = 0;
  bool refused_ = false;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

class NsipKamailio : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    // No sound server: the phone goes on without sound rather than spawn one.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    engine::set_listen_address("127.0.0.1");
  }
  void TearDown() override {
    NTrace::CloseTraceFile();
    qunsetenv("XDG_CACHE_HOME");
    set_dns_servers({});
  }

  // The trace file in the test's folder, from empty.
  void open_trace() {
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder_.path() / "cache").string()));
    ASSERT_TRUE(NTrace::OpenTraceFile(true, 0));
  }

  static void use_dns(const peers::Dnsmasq& dns) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(dns.port());
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    set_dns_servers({server});
  }
};

TEST_F(NsipKamailio, RegistersEveryActiveAccountRefreshesAndUnregistersOnStop) {
  // A 45 s binding is refreshed 15 s after its REGISTER.
  peers::KamailioOptions options;
  options.max_expires = 45;
  auto kamailio = peers::Kamailio::start(options);
  ASSERT_NE(kamailio, nullptr);
  auto dns = peers::Dnsmasq::start({{"_sip._udp.srv.test", "localhost", kamailio->port(), 10, 5}});
  ASSERT_NE(dns, nullptr);
  use_dns(*dns);
  open_trace();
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
  // An un-REGISTER while a refresh waits for its answer would not go out.
  auto refreshed = [](const char* user) {
    const std::vector<std::string> registers = traced_registers(user);
    return registers.size() >= 2 && answered(registers.back());
  };
  run_until([&] { return refreshed("alice") && refreshed("bob"); }, std::chrono::seconds(40));
  for (const char* user : {"alice", "bob"}) {
    const std::vector<std::string> registers = traced_registers(user);
    ASSERT_GE(registers.size(), 2u) << user;
    EXPECT_FALSE(is_unregister(registers[1])) << registers[1];
    EXPECT_EQ(peers::header_value(registers[1], "Call-ID"), peers::header_value(registers[0], "Call-ID"));
  }
  EXPECT_EQ(notices_.notices.size(), 2);

  manager.Stop();
  run_until([&] {
    return std::all_of(manager.Servers().begin(), manager.Servers().end(),
                       [](const ServerPtr& server) { return server->number(QStringLiteral("status")) == 4; });
  });
  for (const ServerPtr& server : manager.Servers()) EXPECT_EQ(server->number(QStringLiteral("status")), 4);
  EXPECT_EQ(notices_.notices.size(), 4);
}

TEST_F(NsipKamailio, ARefusedPasswordIsNotLookedUpAgainAndIsAnnouncedOnce) {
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
  // The first lookup tells the lines a registration starts, the error once more; refused credentials start no
  // new lookup (RFC 3261 22.2).
  run_for(std::chrono::seconds(2));
  EXPECT_EQ(lines_.registering.size(), 2);
  EXPECT_EQ(notices_.notices.size(), 1);
  EXPECT_EQ(manager.Servers().front()->number(QStringLiteral("status")), 2);

  // The password changed as the preferences change it: the account registers anew with it.
  ASSERT_TRUE(secrets->store_password(address, QStringLiteral("carol"), QStringLiteral("the right one")));
  store_->MakeCopyOfServers();
  run_until([&] { return NSIP::LoggedServers().size() == 1; });
  EXPECT_EQ(NSIP::LoggedServers().size(), 1);
}

TEST_F(NsipKamailio, AProxyChangeRegistersAgainAndACodecChangeSendsNothing) {
  auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  open_trace();
  const QString address = QStringLiteral("127.0.0.1:%1").arg(kamailio->port());
  QVariantMap alice = account("alice", address);
  NSIP& manager = make_manager({alice});
  manager.Start();
  run_until([&] { return NSIP::LoggedServers().size() == 1; });
  ASSERT_EQ(NSIP::LoggedServers().size(), 1);
  const std::size_t registered = traced_registers("alice").size();

  alice.insert(QStringLiteral("codec"), QStringLiteral("PCMA"));
  store_accounts({alice});
  run_for(std::chrono::seconds(2));
  EXPECT_EQ(traced_registers("alice").size(), registered);
  EXPECT_EQ(notices_.notices.size(), 1);

  alice.insert(QStringLiteral("oproxy"), address);
  store_accounts({alice});
  auto unregistered_then_registered = [] {
    const std::vector<std::string> registers = traced_registers("alice");
    const auto unregister = std::find_if(registers.begin(), registers.end(), is_unregister);
    return unregister != registers.end() &&
           std::any_of(unregister + 1, registers.end(), [](const std::string& sent) { return !is_unregister(sent); });
  };
  run_until(unregistered_then_registered);
  EXPECT_TRUE(unregistered_then_registered());
  run_until([&] { return NSIP::LoggedServers().size() == 1; });
  EXPECT_EQ(NSIP::LoggedServers().size(), 1);
  EXPECT_NE(kamailio->rpc("ul.dump").find("alice"), std::string::npos);
}

TEST_F(NsipKamailio, A403FromAnotherPublicPortRegistersAgainAndTheUnregisterReachesKamailio) {
  auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  Canned403Relay relay(kamailio->port(), 40000);
  NSIP& manager = make_manager({account("dave", QStringLiteral("127.0.0.1:%1").arg(relay.port()))});
  manager.Start();
  // kamailio's 200 tells of the relay's port in turn, which the account registers from at last.
  const std::string final_binding = "dave@127.0.0.1:" + std::to_string(relay.port());
  auto settled = [&] {
    const ServerList logged = NSIP::LoggedServers();
    return logged.size() == 1 && logged.front()->number(QStringLiteral("reregister")) == 0 &&
           kamailio->rpc("ul.dump").find(final_binding) != std::string::npos;
  };
  run_until(settled);
  ASSERT_TRUE(settled()) << kamailio->rpc("ul.dump");

  manager.Stop();
  const ServerPtr dave = manager.Servers().front();
  run_until([&] { return dave->number(QStringLiteral("status")) == 4; });
  EXPECT_EQ(dave->number(QStringLiteral("status")), 4);
  EXPECT_EQ(kamailio->rpc("ul.dump").find("dave"), std::string::npos);
}

TEST_F(NsipKamailio, WithTheRegistrarStoppedTheRouteIsDroppedOnceThenRetried) {
  // Over TCP a stopped registrar refuses the connection, so each REGISTER fails at once.
  auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  const uint16_t port = kamailio->port();
  kamailio->stop();
  open_trace();
  QVariantMap erin = account("erin", QStringLiteral("localhost:%1").arg(port));
  erin.insert(QStringLiteral("oproxy"), QStringLiteral("127.0.0.1:%1").arg(port));
  erin.insert(QStringLiteral("protocol"), 1);
  NSIP& manager = make_manager({erin});
  manager.Start();
  run_until([] { return traced_registers("erin").size() >= 4; }, std::chrono::seconds(30));
  // The first REGISTER, the one without the proxy, then two of the retries.
  ASSERT_GE(traced_registers("erin").size(), 4u);
  // The stack sends the first Route as the next hop, not as a header: the account's route shows the mark.
  EXPECT_EQ(manager.Servers().front()->text(QStringLiteral("dnsRoute")),
            QStringLiteral("<sip:127.0.0.1:%1;lr;removeRoute>").arg(port));
  EXPECT_EQ(notices_.notices.size(), 1);
}

}  // namespace
}  // namespace phone
