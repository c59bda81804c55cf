// Instant messages between the SIP manager and a real baresip, both registered with a real kamailio that relays
// them (RFC 3428).
//
// Scenarios:
// - a text the manager sends reaches baresip byte for byte, and baresip's text reaches the message store byte for
//   byte, with its sender;
// - a text from a sender on the block list of callers reaches neither the store nor the notices;
// - a MESSAGE to a user kamailio does not know comes back 404, which reaches the store as a failure with the text;
// - a 300-byte text with a 3-byte character at byte 254 reaches the store whole; its notice stops before that
//   character rather than in the middle of it;
// - MESSAGEs of the other kinds, sent through kamailio by a scripted peer: HTML reaches the store byte for byte and
//   is announced by its plain text, composing notices are dropped, file packets go to the file transfer and are
//   answered 403 when it refuses them and 406 when they come from the user's own account (whose From names the
//   account's host without the port).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bodies/presence_bodies.h"
#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "phone/message_class.h"
#include "phone/nsip_commands.h"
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
    files_seam_ = &files_;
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

  // A MESSAGE from the user with the From tag, content type and body, sent to alice through kamailio: the status
  // of the answer that comes back, 0 when none.
  int send_through_kamailio(const std::string& from, const std::string& tag, const std::string& content_type,
                            const std::string& body) {
    const std::string alice = "sip:alice@" + address().toStdString();
    const std::string sequence = std::to_string(++sent_);
    peer_.send_to(
        kamailio_->port(),
        peers::sip_message(
            {"MESSAGE " + alice + " SIP/2.0",
             "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer_.port()) + ";branch=z9hG4bK-m" + sequence + ";rport",
             "From: <sip:" + from + ">;tag=" + tag, "To: <" + alice + ">", "Call-ID: kinds-" + sequence,
             "CSeq: 1 MESSAGE", "Max-Forwards: 70", "Content-Type: " + content_type},
            body));
    int status = 0;
    // The answer waits for the main thread's dispatch, which sets its status.
    run_until([&] {
      const auto answer = peer_.receive_matching(10ms, [&](const peers::Datagram& datagram) {
        return peers::status_code(datagram.bytes) >= 200 &&
               peers::header_value(datagram.bytes, "Call-ID") == "kinds-" + sequence;
      });
      if (answer) status = peers::status_code(answer->bytes);
      return status != 0;
    });
    return status;
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<peers::Baresip> baresip_;
  phone_test::BookStandIn book_;
  phone_test::StoreStandIn store_;
  phone_test::FilesStandIn files_;
  peers::UdpPeer peer_;
  int sent_ = 0;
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

TEST_F(MessagesBaresip, MessagesOfTheOtherKindsGoWhereTheyBelongAndAreAnsweredByTheirFate) {
  const std::string html = "<html><body><p>Gr\xc3\xbc\xc3\x9f <b>dich</b></p></body></html>";
  const struct {
    const char* name;
    const char* from;
    const char* tag;
    std::string content_type;
    std::string body;
    bool accepted_by_files;
    int status;
    int stored;
    int file_packets;
  } cases[] = {
      {"HTML", "bob@127.0.0.1", "h-1", "text/html", html, true, 200, 1, 0},
      {"composing", "bob@127.0.0.1", "c-1", "application/im-iscomposing+xml",
       is_composing_body(kComposingActive).toStdString(), true, 200, 0, 0},
      {"a file offer taken", "bob@127.0.0.1", "file/header-1", "text/plain", "offer", true, 200, 0, 1},
      {"a file offer refused", "bob@127.0.0.1", "file/header-2", "text/plain", "offer", false, 403, 0, 1},
      {"file data", "bob@127.0.0.1", "file/data-1", "text/plain", "data", true, 200, 0, 1},
      {"a file offer from the own account", "alice@127.0.0.1", "file/header-3", "text/plain", "offer", true, 406, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    book_.received.clear();
    files_ = {};
    files_.accept = row.accepted_by_files;
    EXPECT_EQ(send_through_kamailio(row.from, row.tag, row.content_type, row.body), row.status);
    ASSERT_EQ(book_.received.size(), row.stored);
    if (row.stored == 1) {
      EXPECT_EQ(std::get<0>(book_.received[0]), QString::fromStdString(row.body));
      EXPECT_EQ(std::get<3>(book_.received[0]), kHtmlText);
    }
    EXPECT_EQ(files_.packets.size(), row.file_packets);
  }
  ASSERT_EQ(notices_.notices.size(), 2);  // logged in, then the HTML message
  EXPECT_EQ(std::get<2>(notices_.notices[1]), QStringLiteral("Grüß dich"));
}

}  // namespace
}  // namespace phone
