// The SIP manager's presence through a real kamailio with its presence modules, a real baresip watching the user.
//
// Scenarios (RFC 3903, RFC 3856, RFC 3842):
// - the PUBLISH sent once the account is registered reaches baresip, which watches the user through kamailio, as
//   online; with kamailio's longest publication of 20 s the next PUBLISH follows at nine tenths of it, 18 s;
// - a message-summary NOTIFY from kamailio, after a message-summary PUBLISH of the account's voicemail, lights the
//   voicemail indicator;
// - an account at "host:port" without a proxy: the PUBLISH and the message-summary SUBSCRIBE reach that port, not
//   5060;
// - with `advSendPub` off nothing is published, not even at Stop;
// - busy, away and online published come back through kamailio's NOTIFY as codes 2 and 3 and the two-state form;
// - the 60 s timer asks again neither for a contact refused with 404 nor for one whose subscription was refreshed.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "phone/nsip_commands.h"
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

std::string traced_text() {
  TraceText trace;
  NTrace::LoadTextInto(trace);
  return trace.text.toStdString();
}

// The requests of the method in the trace file, oldest first, each up to the end of its headers.
std::vector<std::string> traced_requests(const QString& method) {
  TraceText trace;
  NTrace::LoadTextInto(trace);
  const QRegularExpression request(method + QStringLiteral(" sip:(?:[^\\r\\n]+\\r?\\n)+"));
  std::vector<std::string> found;
  for (const QRegularExpressionMatch& match : request.globalMatch(trace.text))
    found.push_back(match.captured().toStdString());
  return found;
}

std::vector<std::string> traced_publishes() { return traced_requests(QStringLiteral("PUBLISH")); }

// The SUBSCRIBEs to the user in the trace file, initial ones (To without a tag) or refreshes inside the dialog,
// retransmissions counted once.
int traced_subscribes(const std::string& user, bool in_dialog) {
  std::set<std::string> sent;
  for (const std::string& subscribe : traced_requests(QStringLiteral("SUBSCRIBE"))) {
    const std::string to = peers::header_value(subscribe, "To").value_or("");
    if (to.find("sip:" + user + "@") == std::string::npos || (to.find(";tag=") != std::string::npos) != in_dialog)
      continue;
    sent.insert(peers::header_value(subscribe, "Call-ID").value_or("") + " " +
                peers::header_value(subscribe, "CSeq").value_or(""));
  }
  return static_cast<int>(sent.size());
}

struct AliceAccount {
  // Through kamailio as the outbound proxy (by another name, as one equal to the address would be taken for none), or
  // straight to the address's port.
  bool through_proxy = true;
  bool publishing = true;  // advSendPub
};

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

  // alice's account at kamailio, logged in.
  NSIP& start_alice(AliceAccount how = {}) {
    QVariantMap account{{"user", "alice"}, {"address", address()}, {"active", true}};
    if (how.through_proxy) account.insert("oproxy", QStringLiteral("localhost:%1").arg(kamailio_->port()));
    NSIP& manager = make_manager({account});
    defaults_->set("advSendPub", how.publishing);
    manager.Start();
    announce_loopback();
    run_until([] { return NSIP::LoggedServers().size() == 1; });
    EXPECT_EQ(NSIP::LoggedServers().size(), 1);
    return manager;
  }

  // The newest code shown for alice's presence: 0 before any or offline, -1 for online in the two-state form.
  int alice_code() const {
    for (auto it = book_.availability.rbegin(); it != book_.availability.rend(); ++it) {
      if (it->user == QLatin1String("alice")) return it->online ? it->code : 0;
    }
    return 0;
  }

  // A message-summary PUBLISH of alice's voicemail, sent to kamailio as a voicemail server would.
  void publish_voicemail() {
    const std::string voicemail = "Messages-Waiting: yes\r\nVoice-Message: 1/0 (0/0)\r\n";
    publisher_.send_to(
        kamailio_->port(),
        peers::sip_message(
            {"PUBLISH " + alice_uri() + " SIP/2.0",
             "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(publisher_.port()) + ";branch=z9hG4bK-mwi1;rport",
             "From: <" + alice_uri() + ">;tag=mwi", "To: <" + alice_uri() + ">", "Call-ID: mwi-1", "CSeq: 1 PUBLISH",
             "Max-Forwards: 70", "Event: message-summary", "Expires: 60",
             "Content-Type: application/simple-message-summary"},
            voicemail));
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  phone_test::BookStandIn book_;
  peers::UdpPeer publisher_;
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
  publish_voicemail();
  run_until([&] { return book_.voicemail > 0; });
  EXPECT_EQ(book_.voicemail, 1);
}

TEST_F(PresenceKamailio, WithoutAProxyThePublicationAndTheVoicemailSubscriptionReachTheAddresssPort) {
  auto baresip = peers::Baresip::start({.presence = true, .contacts = {{alice_uri(), true}}, .sip_trace = true});
  ASSERT_NE(baresip, nullptr);
  start_alice({.through_proxy = false});
  run_until([] { return !traced_publishes().empty(); });
  EXPECT_TRUE(baresip->wait_for_contact_status(alice_uri(), "Online", 10s)) << "see " << baresip->log_path();
  run_for(1s);
  publish_voicemail();
  run_until([&] { return book_.voicemail > 0; });
  EXPECT_EQ(book_.voicemail, 1);
}

TEST_F(PresenceKamailio, NothingIsPublishedWithAdvSendPubOffNotEvenAtStop) {
  NSIP& manager = start_alice({.publishing = false});
  run_for(2s);
  manager.Stop();
  run_for(2s);
  EXPECT_TRUE(traced_publishes().empty()) << traced_publishes().front();
}

// baresip publishes only open and closed, so the account publishes busy and away itself, watching itself through
// kamailio.
TEST_F(PresenceKamailio, BusyAndAwayPublishedReachTheWatcherAsTheirCodes) {
  book_.watched[address()] = {QStringLiteral("alice")};
  start_alice({.through_proxy = false});
  run_until([&] { return alice_code() == -1; }, 15s);
  // The first PUBLISH is dropped when the stack's lock stays busy through its few tries.
  ASSERT_EQ(alice_code(), -1) << "online, in the two-state form; PUBLISHes: " << traced_publishes().size();
  const struct {
    const char* name;
    int state;
    int code;
  } cases[] = {{"busy", 3, 2}, {"away", 5, 3}, {"online", 2, -1}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const qsizetype shown = book_.availability.size();
    NSIPCommands::PublishMyself(nullptr, NSIP::LoggedServers().value(0), row.state, false);
    run_until([&] { return book_.availability.size() > shown && alice_code() == row.code; });
    EXPECT_EQ(alice_code(), row.code);
  }
}

// RFC 6665 section 4.1.2.2: a subscription refused with 404 is not asked for again, and one refreshed inside its
// dialog (whose slot then carries the dialog's tag) is not mistaken for a missing one by the 60 s timer.
TEST_F(PresenceKamailio, TheTimerAsksNeitherARefusedContactNorARefreshedOneAgain) {
  kamailio_ = peers::Kamailio::start(
      {.presence = true, .presence_max_expires = kPublicationSeconds, .presentities = {"alice", "bob"}});
  ASSERT_NE(kamailio_, nullptr);
  book_.watched[address()] = {QStringLiteral("bob"), QStringLiteral("carol")};
  NSIP& manager = start_alice({.through_proxy = false});
  // bob's subscription, granted 20 s, is refreshed; carol's is refused with 404.
  run_until([] { return traced_subscribes("bob", true) >= 1; }, 25s);
  ASSERT_GE(traced_subscribes("bob", true), 1);
  ASSERT_EQ(traced_subscribes("carol", false), 1);
  manager.SubscribeTimer();
  run_for(2s);
  EXPECT_EQ(traced_subscribes("bob", false), 1) << traced_text();
  EXPECT_EQ(traced_subscribes("carol", false), 1) << traced_text();
}

}  // namespace
}  // namespace phone
