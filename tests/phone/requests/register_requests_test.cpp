// The request layer's REGISTER and the reading of registration answers, with the stack on a loopback port and a
// scripted registrar (RFC 3261 section 10.2, RFC 3581 for rport, RFC 3608 for Service-Route).
//
// Scenarios:
// - the period of `expired` clamps: "30" 80 (the stack's first REGISTER asks for 100), "0" and empty 1200,
//   "7200" 3600;
// - the top Via names the account's transport; a TLS account's From carries "epid";
// - Allow and the two Supported headers are byte-exact; the build's Route is replaced by the account's dnsRoute;
// - the REGISTER reaches the registrar on the wire;
// - an un-REGISTER names the registration (Expires 0); an unknown one sends nothing;
// - rport: a 200 seen from another port records it (YES); the same port, or rport without received, does not;
// - refresh periods of an answer's expiry: 45 75, 90 105, 100 100, 5000 3600;
// - Service-Route values are joined in header order.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "phone/nsip_commands.h"
#include "running_stack.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

bool has_line(const std::string& message, const std::string& line) {
  return message.find("\r\n" + line + "\r\n") != std::string::npos;
}

class RegisterRequests : public ::testing::Test {
 protected:
  ServerPtr account(const QVariantMap& values = {}) {
    auto server = std::make_shared<NServer>();
    server->setValue(QStringLiteral("127.0.0.1:%1").arg(registrar_.port()), QStringLiteral("address"));
    server->setValue(QStringLiteral("alice"), QStringLiteral("user"));
    server->setValue(QStringLiteral("sip:127.0.0.1:%1").arg(registrar_.port()), QStringLiteral("registrar"));
    for (auto it = values.begin(); it != values.end(); ++it) server->setValue(it.value(), it.key());
    return server;
  }

  // The REGISTER the stack sent last, once it went out.
  std::string sent_register() {
    for (int wait = 0; wait < 200 && phone_test::RunningStack::sent().size() == sent_before_; ++wait)
      std::this_thread::sleep_for(10ms);
    sent_before_ = phone_test::RunningStack::sent().size();
    return phone_test::RunningStack::last_request("REGISTER");
  }

  phone_test::RunningStack stack_;
  peers::UdpPeer registrar_;
  std::size_t sent_before_ = 0;
};

TEST(RegisterPeriod, ThePeriodOfTheAccountIsClamped) {
  const std::pair<QVariant, int> cases[] = {
      {QStringLiteral("30"), 80},     {QStringLiteral("0"), 1200},  {QString(), 1200},
      {QStringLiteral("7200"), 3600}, {QStringLiteral("600"), 600}, {QStringLiteral("80"), 80}};
  for (const auto& [expired, period] : cases) {
    NServer server;
    server.setValue(expired, QStringLiteral("expired"));
    EXPECT_EQ(register_period(server), period) << expired.toString().toStdString();
  }
}

TEST_F(RegisterRequests, TheRegisterCarriesThePeriod) {
  // Below 100 the stack's first REGISTER asks for 100; the refreshes then carry the account's period.
  const std::pair<const char*, const char*> cases[] = {{"30", "100"}, {"0", "1200"}, {"7200", "3600"}, {"600", "600"}};
  for (const auto& [expired, expires] : cases) {
    SCOPED_TRACE(expired);
    ASSERT_GE(NSIPCommands::SendRegister(*account({{QStringLiteral("expired"), expired}})), 0);
    EXPECT_EQ(peers::header_value(sent_register(), "Expires"), expires);
  }
}

TEST_F(RegisterRequests, TheRegisterCarriesTheApplicationsHeaders) {
  struct header_case {
    const char* name;
    QVariantMap values;
    std::string via_start;
    bool epid;
    std::string route;
  };
  const header_case cases[] = {
      {"UDP", {}, "SIP/2.0/UDP ", false, ""},
      {"TCP", {{QStringLiteral("protocol"), 1}}, "SIP/2.0/TCP ", false, ""},
      {"TLS", {{QStringLiteral("protocol"), 2}}, "SIP/2.0/TLS ", true, ""},
      {"route",
       {{QStringLiteral("dnsRoute"), QStringLiteral("<sip:127.0.0.1:5999;lr>")}},
       "SIP/2.0/UDP ",
       false,
       "<sip:127.0.0.1:5999;lr>"},
  };
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(NSIPCommands::SendRegister(*account(c.values)), 0);
    const std::string reg = sent_register();
    ASSERT_FALSE(reg.empty());
    EXPECT_EQ(peers::header_value(reg, "Via").value_or("").rfind(c.via_start, 0), 0u);
    EXPECT_EQ(peers::header_value(reg, "From").value_or("").find(std::string(";epid=") + NSIPCommands::kEndpointId) !=
                  std::string::npos,
              c.epid);
    EXPECT_TRUE(has_line(reg, "Allow: INVITE, ACK, CANCEL,  BYE, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO"));
    EXPECT_TRUE(has_line(reg, "Supported: 100rel"));
    EXPECT_TRUE(has_line(reg, "Supported: path"));
    EXPECT_EQ(peers::header_value(reg, "Route").value_or(""), c.route);
  }
}

TEST_F(RegisterRequests, TheRegisterReachesTheRegistrar) {
  const int rid = NSIPCommands::SendRegister(*account());
  ASSERT_GE(rid, 0);
  auto received = registrar_.receive_matching(
      5s, [](const peers::Datagram& datagram) { return peers::first_line(datagram.bytes).starts_with("REGISTER "); });
  ASSERT_TRUE(received);
  EXPECT_NE(peers::header_value(received->bytes, "From").value_or("").find("sip:alice@127.0.0.1"), std::string::npos);
}

TEST_F(RegisterRequests, AnUnregisterNamesTheLiveRegistration) {
  ServerPtr server = account();
  const int rid = NSIPCommands::SendRegister(*server);
  ASSERT_GE(rid, 0);
  auto first = registrar_.receive_matching(
      5s, [](const peers::Datagram& datagram) { return peers::first_line(datagram.bytes).starts_with("REGISTER "); });
  ASSERT_TRUE(first);
  registrar_.send_to(
      stack_.port(),
      peers::sip_message({"SIP/2.0 200 OK", "Via: " + peers::header_value(first->bytes, "Via").value_or(""),
                          "From: " + peers::header_value(first->bytes, "From").value_or(""),
                          "To: " + peers::header_value(first->bytes, "To").value_or("") + ";tag=r1",
                          "Call-ID: " + peers::header_value(first->bytes, "Call-ID").value_or(""),
                          "CSeq: " + peers::header_value(first->bytes, "CSeq").value_or(""), "Expires: 600"}));
  server->setValue(rid, QStringLiteral("regId"));
  server->setValue(1, QStringLiteral("status"));
  auto unregister_within = [&](std::chrono::milliseconds time) {
    return registrar_.receive_matching(time, [&](const peers::Datagram& datagram) {
      return peers::first_line(datagram.bytes).starts_with("REGISTER ") &&
             peers::header_value(datagram.bytes, "Expires") == std::string("0");
    });
  };
  // The 200 may still be on its way: an un-REGISTER while the REGISTER is pending sends nothing, so retry.
  std::optional<peers::Datagram> sent;
  for (int attempt = 0; attempt < 20 && !sent; ++attempt) {
    NSIPCommands::UnRegister(server);
    sent = unregister_within(250ms);
  }
  ASSERT_TRUE(sent);
  EXPECT_EQ(peers::header_value(sent->bytes, "Call-ID"), peers::header_value(first->bytes, "Call-ID"));

  // Retransmissions of that un-REGISTER go on; an unknown registration adds none of its own.
  server->setValue(rid + 1000, QStringLiteral("regId"));
  NSIPCommands::UnRegister(server);
  EXPECT_FALSE(registrar_.receive_matching(500ms, [&](const peers::Datagram& datagram) {
    return peers::first_line(datagram.bytes).starts_with("REGISTER ") &&
           peers::header_value(datagram.bytes, "CSeq") != peers::header_value(sent->bytes, "CSeq");
  }));
}

// A registration answer event, with the REGISTER the stack sent and a 200 from the registrar.
struct AnswerEvent {
  AnswerEvent(int rid, const std::string& request_text, const std::string& via) {
    osip_message_init(&request);
    osip_message_parse(request, request_text.data(), request_text.size());
    const std::string answer =
        peers::sip_message({"SIP/2.0 200 OK", "Via: " + via, "From: <sip:alice@127.0.0.1>",
                            "To: <sip:alice@127.0.0.1>;tag=1", "Call-ID: a", "CSeq: 1 REGISTER", "Expires: 600"});
    osip_message_init(&response);
    osip_message_parse(response, answer.data(), answer.size());
    event.type = sipua::SIPUA_REGISTRATION_SUCCESS;
    event.rid = rid;
    event.request = request;
    event.response = response;
  }
  ~AnswerEvent() {
    osip_message_free(request);
    osip_message_free(response);
  }
  osip_message_t* request = nullptr;
  osip_message_t* response = nullptr;
  sipua::sipua_event event{};
};

TEST_F(RegisterRequests, APublicPortOtherThanTheContactsIsRecorded) {
  const int rid = NSIPCommands::SendRegister(*account());
  ASSERT_GE(rid, 0);
  const std::string reg = sent_register();
  // "<sip:alice@host:port;line=...>": the registrar answers the Via that names the Contact's address.
  const std::string contact = peers::header_value(reg, "Contact").value_or("");
  const std::size_t at = contact.find('@') + 1;
  const std::string host_port = contact.substr(at, contact.find_first_of(";>", at) - at);
  const std::string contact_port = host_port.substr(host_port.rfind(':') + 1);
  struct rport_case {
    const char* name;
    std::string via_params;
    bool restart;
  };
  const rport_case cases[] = {
      {"another public port", ";rport=40000;received=198.51.100.7", true},
      {"the contact's port", ";rport=" + contact_port + ";received=198.51.100.7", false},
      {"rport without received", ";rport=40000", false},
  };
  for (const rport_case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerEvent answer(rid, reg, "SIP/2.0/UDP " + host_port + ";branch=z9hG4bKx" + c.via_params);
    EXPECT_EQ(NSIPCommands::RPortNeedsRestart(&answer.event, QStringLiteral("alice")), c.restart);
  }
  AnswerEvent unknown(rid + 1000, reg, "SIP/2.0/UDP 127.0.0.1;rport=40000;received=127.0.0.1");
  EXPECT_FALSE(NSIPCommands::RPortNeedsRestart(&unknown.event, QStringLiteral("alice")));
}

TEST(RefreshPeriod, FollowsTheAnswersExpiry) {
  const std::pair<int, int> cases[] = {{45, 75}, {59, 75}, {60, 75}, {90, 105}, {99, 114}, {100, 100}, {5000, 3600}};
  for (const auto& [expires, period] : cases) EXPECT_EQ(refresh_period(expires), period) << expires;
}

TEST_F(RegisterRequests, UpdateExpireTimeReadsTheAnswer) {
  EXPECT_EQ(NSIPCommands::UpdateExpireTime(nullptr, *account()), -1);
  const int rid = NSIPCommands::SendRegister(*account());
  AnswerEvent answer(rid, sent_register(), "SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKx");
  EXPECT_EQ(NSIPCommands::UpdateExpireTime(&answer.event, *account()), 0);
}

TEST_F(RegisterRequests, ServiceRouteValuesAreJoinedInHeaderOrder) {
  const std::string text = peers::sip_message({"SIP/2.0 200 OK", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKx",
                                               "From: <sip:a@b>", "To: <sip:a@b>", "Call-ID: c", "CSeq: 1 REGISTER",
                                               "Service-Route: <sip:p1.test;lr>", "Service-Route: <sip:p2.test;lr>"});
  osip_message_t* message = nullptr;
  osip_message_init(&message);
  osip_message_parse(message, text.data(), text.size());
  EXPECT_EQ(NSIPCommands::GetServiceRoute(message), QStringLiteral("<sip:p1.test;lr>,<sip:p2.test;lr>"));
  osip_message_free(message);
}

}  // namespace
}  // namespace phone
