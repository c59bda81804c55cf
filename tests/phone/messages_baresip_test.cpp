// Instant messages between the SIP manager and a real baresip, both registered with a real kamailio that relays
// them (RFC 3428).
//
// Scenarios:
// - a text the manager sends reaches baresip byte for byte, and baresip's text reaches the message store byte for
//   byte, with its sender;
// - a text from a sender on the block list of callers reaches neither the store nor the notices;
// - a MESSAGE to a user kamailio does not know comes back 404, which reaches the store as a failure with the text;
// - a 300-byte text with a 3-byte character at byte 254 reaches the store whole; its notice stops before that
//   character rather than in the middle of it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "phone/message_class.h"
#include "phone/nsip_commands.h"
#include "presence_bodies.h"
#include "presence_stand_ins.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

class MessagesBaresip : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    engine::set_listen_address("127.0.0.1");
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    const std::string registrar = address().toStdString();
    baresip_ =
        peers::Baresip::start({.registrar = registrar, .contacts = {{"sip:alice@" + registrar}}, .sip_trace = true});
    ASSERT_NE(baresip_, nullptr);
    book_seam_ = &book_;
    messages_seam_ = &store_;
    make_manager({QVariantMap{{"user", "alice"}, {"address", address()}, {"active", true}}});
    manager_->Start();
    announce_loopback();
    run_until([] { return NSIP::LoggedServers().size() == 1; });
    ASSERT_EQ(NSIP::LoggedServers().size(), 1);
    run_until([&] { return kamailio_->rpc("ul.dump").find("tester") != std::string::npos; });
  }

  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio_->port()); }

  int send(const QString& number, const std::string& text) {
    return NSIPCommands::SendMessage(number, text.c_str(), kMessageText, *NSIP::LoggedServers().front());
  }

  // baresip's text, as the store got it; empty when none came.
  QString received_from_baresip(const std::string& text) {
    EXPECT_TRUE(baresip_->send_message(text));
    run_until([&] { return !book_.received.isEmpty(); }, 5s);
    return book_.received.isEmpty() ? QString() : std::get<0>(book_.received.front());
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<peers::Baresip> baresip_;
  phone_test::BookStandIn book_;
  phone_test::StoreStandIn store_;
};

TEST_F(MessagesBaresip, TextsGoBothWaysByteForByte) {
  const std::string ours = "Grüße, 東京 \"quoted\" <b>not html</b>\r\nsecond line";
  ASSERT_GE(send(QStringLiteral("tester"), ours), 0);
  const auto at_baresip = baresip_->wait_for_request("MESSAGE", 5s);
  ASSERT_TRUE(at_baresip);
  EXPECT_EQ(peers::message_body(*at_baresip), ours);
  EXPECT_EQ(peers::header_value(*at_baresip, "Content-Type"), "text/plain");

  const std::string theirs = "Ça va? ¿Qué tal? 😀";
  EXPECT_EQ(received_from_baresip(theirs), QString::fromStdString(theirs));
  ASSERT_EQ(book_.received.size(), 1);
  EXPECT_EQ(std::get<1>(book_.received[0]), QStringLiteral("tester"));
  EXPECT_EQ(std::get<3>(book_.received[0]), kPlainText);
}

TEST_F(MessagesBaresip, ABlockedSendersTextIsDropped) {
  defaults_->set("block2Enabled", true);
  defaults_->set("block2", QVariantList{QVariantMap{{"user", "tester"}}});
  ASSERT_TRUE(baresip_->send_message("let me in"));
  run_for(1s);
  // Once unblocked, the next text arrives alone: the first was dropped, not late.
  defaults_->set("block2Enabled", false);
  EXPECT_EQ(received_from_baresip("unblocked now"), QStringLiteral("unblocked now"));
  EXPECT_EQ(book_.received.size(), 1);
  EXPECT_EQ(notices_.notices.size(), 2);  // logged in, then the second text
}

TEST_F(MessagesBaresip, ANotFoundAnswerReachesTheStore) {
  ASSERT_GE(send(QStringLiteral("nobody"), "anyone there?"), 0);
  run_until([&] { return !store_.failures.isEmpty(); }, 5s);
  ASSERT_EQ(store_.failures.size(), 1);
  const auto& [user, reason, server, body, tag] = store_.failures[0];
  EXPECT_EQ(user, QStringLiteral("nobody"));
  EXPECT_EQ(reason, QStringLiteral("Not Found"));
  EXPECT_EQ(server, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(body, QStringLiteral("anyone there?"));
}

TEST_F(MessagesBaresip, ALongTextIsStoredWholeAndItsNoticeCutBeforeASplitCharacter) {
  const std::string head(254, 'a');
  std::string text = head + "€";
  text += std::string(300 - text.size(), 'z');
  ASSERT_EQ(text.size(), 300u);
  EXPECT_EQ(received_from_baresip(text), QString::fromStdString(text));
  ASSERT_EQ(notices_.notices.size(), 2);  // logged in, then the message
  EXPECT_EQ(std::get<2>(notices_.notices[1]), QString::fromStdString(head));
}

}  // namespace
}  // namespace phone
