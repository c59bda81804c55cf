// The call placed after an accepted REFER goes out as every other call through the account (RFC 3261 section 8.1.2
// for a preloaded Route, RFC 3891 section 5 for "Supported: replaces").
//
// Scenario: SIPp is bound as bob at kamailio; the referred line's number names bob at a silent peer, so only the
// account's route (its service route, or the route its DNS lookup found) leads the INVITE through kamailio to SIPp,
// which checks "Supported: replaces" and answers 486. Our INVITE carries the route as its Route header.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/calls/calls.h"
#include "kamailio_binding.h"
#include "line_fakes.h"
#include "peers/kamailio.h"
#include "peers/sipp.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "peers/udp_peer.h"
#include "phone/nline.h"
#include "phone/nsip_commands.h"
#include "running_stack.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

// Takes the INVITE only with "Supported: replaces" and refuses it with 486.
std::string bob_scenario() {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"bob\">\n"
         "  <recv request=\"INVITE\">\n    <action>\n"
         "      <ereg regexp=\"replaces\" search_in=\"hdr\" header=\"Supported:\" check_it=\"true\" "
         "assign_to=\"supported\"/>\n      <log message=\"Supported: [$supported]\"/>\n    </action>\n  </recv>\n"
         "  <send><![CDATA[\nSIP/2.0 486 Busy Here\n[last_Via:]\n[last_From:]\n[last_To:];tag=bob[call_number]\n"
         "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n"
         "  <recv request=\"ACK\"/>\n</scenario>\n";
}

int count_sent(const std::string& method) {
  int count = 0;
  for (const std::string& message : phone_test::RunningStack::sent()) count += message.rfind(method + " ", 0) == 0;
  return count;
}

class ReferCallRoute : public ::testing::Test {
 protected:
  ReferCallRoute() {
    services_.manager = &manager_;
    engine::__call_init();
  }
  ~ReferCallRoute() override { engine::__call_init(); }

  phone_test::FakeManager manager_;
  LineServices services_;
  phone_test::RunningStack stack_;
  peers::UdpPeer silent_;  // where the number's host points: the call must not go there
};

TEST_F(ReferCallRoute, TheCallAfterAReferTakesTheAccountsRouteAndOffersReplaces) {
  std::unique_ptr<peers::Kamailio> kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  const QString proxy = QStringLiteral("<sip:127.0.0.1:%1;lr>").arg(kamailio->port());
  for (const char* route_key : {"serviceRoute", "dnsRoute"}) {
    SCOPED_TRACE(route_key);
    peers::TempDir dir("tvx-sipp-");
    peers::write_text_file(dir.path() / "bob.xml", bob_scenario());
    peers::Sipp sipp({"-sf", (dir.path() / "bob.xml").string(), "-m", "1", "-nostdin", "-timeout", "30s"},
                     dir.path() / "sipp.log");
    ASSERT_TRUE(phone_test::bind_at_kamailio(*kamailio, "bob", sipp.port()));

    const ServerPtr server = NServer::ServerWithObject(
        {{"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(kamailio->port())}, {route_key, proxy}});
    // The call the REFER came in.
    call& old_call = engine::calls[0];
    old_call.in_use = 1;
    old_call.cid = 1000;
    old_call.slot_state = engine::SLOT_ACTIVE;
    NLine line(1, services_);
    line.SetState(LnStateReady, server);
    line.SetState(LnStateDialing, server);
    line.setValue(old_call.cid, QStringLiteral("callId"));
    line.setValue(QStringLiteral("bob@127.0.0.1:%1").arg(silent_.port()), QStringLiteral("dial"));
    line.setValue(QStringLiteral("<sip:carol@example.net>"), QStringLiteral("referredBy"));

    const int invites = count_sent("INVITE");
    ASSERT_GT(NSIPCommands::ReInitBlindConnectionLine(&line), 0);
    EXPECT_TRUE(sipp.ends_within(20s)) << peers::read_text_file(dir.path() / "sipp.log");
    EXPECT_EQ(sipp.exit_status(), 0) << peers::read_text_file(dir.path() / "sipp.log");
    ASSERT_GT(count_sent("INVITE"), invites);
    const std::string invite = phone_test::RunningStack::last_request("INVITE");
    EXPECT_NE(invite.find("Route: " + proxy.toStdString() + "\r\n"), std::string::npos) << invite;
    EXPECT_NE(invite.find("Supported: replaces\r\n"), std::string::npos) << invite;
    engine::__call_init();
  }
}

}  // namespace
}  // namespace phone
