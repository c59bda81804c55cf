// The SIP manager's presence through a real kamailio with its presence modules, a real baresip watching the user.
//
// Scenarios (RFC 3903, RFC 3856, RFC 3842):
// - the PUBLISH sent once the account is registered reaches baresip, which watches the user through kamailio, as
//   online; with kamailio's longest publication of 20 s the next PUBLISH follows at nine tenths of it, 18 s;
// - a message-summary NOTIFY from kamailio, after a message-summary PUBLISH of the account's voicemail, lights the
//   voicemail indicator.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <chrono>
#include <string>
#include <vector>

#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "presence_stand_ins.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

constexpr int kPublicationSeconds = 20;

struct TraceText : TraceTextSink {
  void clear() override { text.clear(); }
  void append(const QString& more) override { text += more; }
  QString text;
};

// The PUBLISHes in the trace file, oldest first, each up to the end of its headers.
std::vector<std::string> traced_publishes() {
  TraceText trace;
  NTrace::LoadTextInto(trace);
  static const QRegularExpression publish(QStringLiteral("PUBLISH sip:(?:[^\\r\\n]+\\r?\\n)+"));
  std::vector<std::string> found;
  for (const QRegularExpressionMatch& match : publish.globalMatch(trace.text))
    found.push_back(match.captured().toStdString());
  return found;
}

class PresenceKamailio : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    engine::set_listen_address("127.0.0.1");
    kamailio_ = peers::Kamailio::start({.presence = true, .presence_max_expires = kPublicationSeconds});
    ASSERT_NE(kamailio_, nullptr);
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder_.path() / "cache").string()));
    ASSERT_TRUE(NTrace::OpenTraceFile(true, 0));
    book_seam_ = &book_;
  }
  void TearDown() override {
    NTrace::CloseTraceFile();
    qunsetenv("XDG_CACHE_HOME");
  }

  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio_->port()); }
  std::string alice_uri() const { return "sip:alice@" + address().toStdString(); }

  // alice's account at kamailio, publishing, logged in. PUBLISH and SUBSCRIBE go to the address of record, which
  // names no port: kamailio, on another port than 5060, is the outbound proxy (by another name, as one equal to the
  // address would be taken for none).
  NSIP& start_alice() {
    NSIP& manager = make_manager({QVariantMap{{"user", "alice"},
                                              {"address", address()},
                                              {"oproxy", QStringLiteral("localhost:%1").arg(kamailio_->port())},
                                              {"active", true}}});
    defaults_->set("advSendPub", true);
    manager.Start();
    announce_loopback();
    run_until([] { return NSIP::LoggedServers().size() == 1; });
    EXPECT_EQ(NSIP::LoggedServers().size(), 1);
    return manager;
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  phone_test::BookStandIn book_;
};

TEST_F(PresenceKamailio, ThePublicationReachesABaresipWatcherAndIsRefreshedAtNineTenths) {
  auto baresip = peers::Baresip::start({.presence = true, .contacts = {{alice_uri(), true}}, .sip_trace = true});
  ASSERT_NE(baresip, nullptr);
  start_alice();
  run_until([] { return !traced_publishes().empty(); });
  ASSERT_EQ(traced_publishes().size(), 1u);
  EXPECT_TRUE(baresip->wait_for_contact_status(alice_uri(), "Online", 10s)) << "see " << baresip->log_path();

  const auto first = std::chrono::steady_clock::now();
  run_until([] { return traced_publishes().size() >= 2; }, 25s);
  const auto refreshed_after =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - first);
  ASSERT_GE(traced_publishes().size(), 2u);
  // A timer never fires early: a refresh due at 18 s cannot come before 15 s, one due at 600 s not within 25 s.
  EXPECT_GE(refreshed_after.count(), 15);
  EXPECT_NE(peers::header_value(traced_publishes()[1], "SIP-If-Match"), std::nullopt) << traced_publishes()[1];
}

TEST_F(PresenceKamailio, AMessageSummaryNotifyLightsTheVoicemailIndicator) {
  start_alice();
  // The account's message-summary SUBSCRIBE is answered before the PUBLISH that it is to hear of.
  run_for(2s);
  peers::UdpPeer publisher;
  const std::string voicemail = "Messages-Waiting: yes\r\nVoice-Message: 1/0 (0/0)\r\n";
  publisher.send_to(
      kamailio_->port(),
      peers::sip_message(
          {"PUBLISH " + alice_uri() + " SIP/2.0",
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(publisher.port()) + ";branch=z9hG4bK-mwi1;rport",
           "From: <" + alice_uri() + ">;tag=mwi", "To: <" + alice_uri() + ">", "Call-ID: mwi-1", "CSeq: 1 PUBLISH",
           "Max-Forwards: 70", "Event: message-summary", "Expires: 60",
           "Content-Type: application/simple-message-summary"},
          voicemail));
  run_until([&] { return book_.voicemail > 0; });
  EXPECT_EQ(book_.voicemail, 1);
}

}  // namespace
}  // namespace phone
