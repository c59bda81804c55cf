// The request layer's presence and message requests on a running stack, every sent message recorded.
//
// Scenarios:
// - PUBLISH (RFC 3903): Event presence, Expires 600, the PIDF document, the Contact from the REGISTER's Contact
//   user and port and Via host, the account's route; none with `advSendPub` off (not even the closing one); none
//   for the same contact again, one for a moved one; the closing form empties `pContact` and `publishSent`;
//   nothing is stored while the stack's lock stays busy, and the next registration then publishes;
// - SUBSCRIBE (RFC 3265, RFC 3842): message-summary with Expires 300; presence with Expires 900 and Accept; once per
//   account unless forced; a refused contact never again;
// - MESSAGE (RFC 3428, RFC 3994): Expires 120, text/plain byte-exact, the is-composing documents, an empty body
//   for another mode; a number with "@" still goes to "sip:number@address"; -1 without a logged-in account.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "bodies/presence_bodies.h"
#include "nsip_fixture.h"
#include "peers/sip_text.h"
#include "phone/nsip_commands.h"
#include "running_stack.h"

namespace phone {
namespace {

// Owns one parsed osip message for the length of a test call. The message is freed exactly once,
// in the destructor, so an object must not be copied: both copies would hold the same pointer and
// free it twice.
class Message {
 public:
  // A parse failure is reported with the text but does not end the test, since gtest's ASSERT
  // macros cannot be used in a constructor.
  explicit Message(const std::string& text) {
    osip_message_init(&message_);
    EXPECT_EQ(osip_message_parse(message_, text.data(), text.size()), 0) << text;
  }
  ~Message() { osip_message_free(message_); }
  // The pointer stays valid only as long as this object. A temporary passed as Message(...).get()
  // lives until the end of the full call expression, so the callee may read the message but the
  // test must not keep the pointer.
  const osip_message_t* get() const { return message_; }

 private:
  osip_message_t* message_ = nullptr;
};

std::string register_text(const std::string& via_host, int port) {
  return peers::sip_message({"REGISTER sip:tvx.test SIP/2.0", "Via: SIP/2.0/UDP " + via_host + ":5060;branch=z9hG4bKr",
                             "From: <sip:alice@tvx.test>;tag=f", "To: <sip:alice@tvx.test>", "Call-ID: r@127.0.0.1",
                             "CSeq: 1 REGISTER", "Contact: <sip:alice@10.0.0.1:" + std::to_string(port) + ">"});
}

class PresenceRequests : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    make_manager();
    defaults_->set("advSendPub", true);
    account_ = NServer::ServerWithObject({{"user", "alice"},
                                          {"address", "127.0.0.1:" + QString::number(peer_port())},
                                          {"dispName", "Alice A"},
                                          {"active", true}});
    // No test here registers the account, so both values are set directly.
    account_->setValue(7, QStringLiteral("regId"));
    account_->setValue(1, QStringLiteral("status"));
    // The overloads that take an address instead of an account find this account through the
    // manager.
    manager_->AddServer(account_);
  }

  static int peer_port() { return 5999; }

  // The requests of the method first sent since the last call (retransmissions left out).
  std::vector<std::string> sent(const std::string& method) {
    // Requests still queued must be out before counting, or an expected count of zero could pass
    // merely because it was taken too early.
    EXPECT_TRUE(stack_.flush_queued_requests());
    std::vector<std::string> found;
    for (const std::string& message : phone_test::RunningStack::sent()) {
      // The message must start with the method, which leaves out responses. Its whole text is the
      // key in seen_, so an identical retransmission is dropped while a new request, with its own
      // identifiers, counts. Messages of other methods are not marked as seen and stay available
      // to a later call.
      if (message.rfind(method + " ", 0) == 0 && seen_.insert(message).second) found.push_back(message);
    }
    return found;
  }

  // Constructed before SetUp runs and destroyed after account_, as members go in reverse order.
  phone_test::RunningStack stack_;
  ServerPtr account_;
  std::set<std::string> seen_;
};

TEST_F(PresenceRequests, ThePublishCarriesThePidfDocumentAndTheRegisteredContact) {
  NSIPCommands::PublishMyself(Message(register_text("192.0.2.7", 5070)).get(), account_, false);
  const std::vector<std::string> publishes = sent("PUBLISH");
  ASSERT_EQ(publishes.size(), 1u);
  EXPECT_EQ(peers::header_value(publishes[0], "Event"), "presence");
  EXPECT_EQ(peers::header_value(publishes[0], "Expires"), "600");
  EXPECT_EQ(peers::header_value(publishes[0], "Content-Type"), "application/pidf+xml");
  EXPECT_EQ(peers::header_value(publishes[0], "Contact"), "<sip:alice@192.0.2.7:5070>");
  // The document names the account without the port of its address, unlike the Contact header,
  // which carries the port.
  EXPECT_EQ(peers::message_body(publishes[0]),
            pidf_publish_body(QStringLiteral("sip:alice@127.0.0.1"), 2, false).toStdString());
  // Stored without the angle brackets of the header.
  EXPECT_EQ(account_->text("pContact"), QStringLiteral("sip:alice@192.0.2.7:5070"));
  EXPECT_EQ(account_->text("publishSent"), QStringLiteral("Y"));
}

// Reading the sent requests after each step keeps the counts apart: 5070 gives one, 5070 again
// none, 5072 one.
TEST_F(PresenceRequests, OnlyAMovedContactPublishesAgain) {
  NSIPCommands::PublishMyself(Message(register_text("192.0.2.7", 5070)).get(), account_, false);
  EXPECT_EQ(sent("PUBLISH").size(), 1u);
  NSIPCommands::PublishMyself(Message(register_text("192.0.2.7", 5070)).get(), account_, false);
  EXPECT_EQ(sent("PUBLISH").size(), 0u);
  NSIPCommands::PublishMyself(Message(register_text("192.0.2.7", 5072)).get(), account_, false);
  EXPECT_EQ(sent("PUBLISH").size(), 1u);
}

TEST_F(PresenceRequests, TheClosingPublishEmptiesTheContact) {
  NSIPCommands::PublishMyself(Message(register_text("192.0.2.7", 5070)).get(), account_, false);
  NSIPCommands::PublishMyself(nullptr, account_, true);
  // Both PUBLISHes are read together, oldest first, so index 1 is the closing one.
  const std::vector<std::string> publishes = sent("PUBLISH");
  ASSERT_EQ(publishes.size(), 2u);
  EXPECT_NE(publishes[1].find("<basic>closed</basic>"), std::string::npos);
  EXPECT_TRUE(account_->text("pContact").isEmpty());
  EXPECT_TRUE(account_->text("publishSent").isEmpty());
  // Nothing stored: the delayed re-publication has nothing to send.
  NSIPCommands::PublishMyselfForServer(account_);
  EXPECT_EQ(sent("PUBLISH").size(), 0u);
}

TEST_F(PresenceRequests, NothingIsPublishedWithAdvSendPubOff) {
  defaults_->set("advSendPub", false);
  NSIPCommands::PublishMyself(Message(register_text("192.0.2.7", 5070)).get(), account_, false);
  // Stored by hand so that the closing call has a contact to close. Without it, an empty result
  // would not show that the setting is what holds the request back.
  account_->setValue(QStringLiteral("sip:alice@192.0.2.7:5070"), QStringLiteral("pContact"));
  NSIPCommands::PublishMyself(nullptr, account_, true);
  EXPECT_EQ(sent("PUBLISH").size(), 0u);
}

TEST_F(PresenceRequests, AContactIsStoredOnlyOnceItsPublishWasSent) {
  // Held by this thread: every attempt of the request layer fails.
  ASSERT_EQ(sipua::sipua_lock(), 0);
  // Runs in a second thread because this one holds the lock; the join makes sure that all attempts
  // are over before the unlock.
  std::thread([this] {
    NSIPCommands::PublishMyself(Message(register_text("192.0.2.7", 5070)).get(), account_, false);
  }).join();
  sipua::sipua_unlock();
  EXPECT_TRUE(account_->text("pContact").isEmpty());
  // The same contact as in the failed attempt: had that one been stored, this call would find it
  // unchanged and send nothing.
  NSIPCommands::PublishMyself(Message(register_text("192.0.2.7", 5070)).get(), account_, false);
  // Nothing was read since the start, so the single PUBLISH also shows that the blocked attempt
  // sent none.
  EXPECT_EQ(sent("PUBLISH").size(), 1u);
}

TEST_F(PresenceRequests, TheVoicemailSubscribeAsksForMessageSummary) {
  NSIPCommands::StartSubscribeVoiceMailForServer(account_);
  const std::vector<std::string> subscribes = sent("SUBSCRIBE");
  ASSERT_EQ(subscribes.size(), 1u);
  EXPECT_EQ(peers::header_value(subscribes[0], "Event"), "message-summary");
  EXPECT_EQ(peers::header_value(subscribes[0], "Expires"), "300");
}

TEST_F(PresenceRequests, PresenceIsSubscribedOncePerAccountUnlessForced) {
  NSIPCommands::StartSubscribe(QStringList{"bob", "carol"}, account_, false);
  const std::vector<std::string> subscribes = sent("SUBSCRIBE");
  ASSERT_EQ(subscribes.size(), 2u);
  EXPECT_EQ(peers::header_value(subscribes[0], "Event"), "presence");
  EXPECT_EQ(peers::header_value(subscribes[0], "Expires"), "900");
  EXPECT_EQ(peers::header_value(subscribes[0], "Accept"), "application/pidf+xml");
  EXPECT_NE(peers::header_value(subscribes[1], "To")->find("sip:carol@127.0.0.1:5999"), std::string::npos);
  NSIPCommands::StartSubscribe(QStringList{"bob"}, account_, false);
  EXPECT_EQ(sent("SUBSCRIBE").size(), 0u);
  NSIPCommands::StartSubscribe(QStringList{"bob"}, account_, true);
  EXPECT_EQ(sent("SUBSCRIBE").size(), 1u);
  // Stopped subscriptions let the next registration subscribe again.
  NSIPCommands::StopSubscribesForServer(account_);
  // Discards whatever the stop itself sent, so that the next count covers only the new
  // subscription.
  sent("SUBSCRIBE");
  NSIPCommands::StartSubscribe(QStringList{"bob"}, account_, false);
  EXPECT_EQ(sent("SUBSCRIBE").size(), 1u);
}

TEST_F(PresenceRequests, ARefusedContactIsNeverSubscribedAgain) {
  const QString address = account_->text("address");
  NSIPCommands::AddToNotSupportedUser(QStringLiteral("dave"), address);
  // Forcing lifts the once-per-account limit but not the refusal: of the two, only erin is asked.
  NSIPCommands::StartSubscribe(QStringList{"dave", "erin"}, account_, true);
  const std::vector<std::string> subscribes = sent("SUBSCRIBE");
  ASSERT_EQ(subscribes.size(), 1u);
  EXPECT_NE(subscribes[0].find("sip:erin@"), std::string::npos);
  NSIPCommands::StartSubscribe(QStringLiteral("dave"), address);
  EXPECT_EQ(sent("SUBSCRIBE").size(), 0u);
  // This overload is not held back by the account's earlier subscription, though nothing forces
  // it; only the refusal stopped dave.
  NSIPCommands::StartSubscribe(QStringLiteral("frank"), address);
  EXPECT_EQ(sent("SUBSCRIBE").size(), 1u);
  // No account has this address, so there is nothing to subscribe through.
  NSIPCommands::StartSubscribe(QStringLiteral("frank"), QStringLiteral("unknown.test"));
  EXPECT_EQ(sent("SUBSCRIBE").size(), 0u);
}

TEST_F(PresenceRequests, MessagesCarryTheirBodyByMode) {
  // The same text is passed in each mode, so the body shows whether the mode uses it. The accented
  // letters are two UTF-8 bytes each, which makes mode 0 a check of 11 bytes for 9 characters.
  const struct {
    int mode;
    const char* content_type;
    std::string body;
  } cases[] = {
      {0, "text/plain", "Hello \xC3\xA9t\xC3\xA9"},
      {1, "application/im-iscomposing+xml", is_composing_body(1).toStdString()},
      {2, "application/im-iscomposing+xml", is_composing_body(2).toStdString()},
      {3, "application/im-iscomposing+xml", ""},
  };
  for (const auto& c : cases) {
    EXPECT_GE(NSIPCommands::SendMessage(QStringLiteral("bob"), "Hello \xC3\xA9t\xC3\xA9", c.mode, *account_), 0);
    const std::vector<std::string> messages = sent("MESSAGE");
    // A failure here ends the whole test, not just this mode, as the next lines index the first
    // message.
    ASSERT_EQ(messages.size(), 1u) << c.mode;
    EXPECT_EQ(peers::header_value(messages[0], "Content-Type"), c.content_type);
    EXPECT_EQ(peers::header_value(messages[0], "Expires"), "120");
    EXPECT_EQ(peers::message_body(messages[0]), c.body) << c.mode;
  }
}

TEST_F(PresenceRequests, AMessageGoesToTheNumberAtTheAccountAddress) {
  EXPECT_GE(NSIPCommands::SendMessage(QStringLiteral("bob@elsewhere.test"), "hi", 0, account_->text("address")), 0);
  const std::vector<std::string> messages = sent("MESSAGE");
  ASSERT_EQ(messages.size(), 1u);
  // The account's address is appended even though the number already has an "@", giving two in the
  // URI. The space after the port makes the match cover the whole URI.
  EXPECT_EQ(peers::first_line(messages[0]).rfind("MESSAGE sip:bob@elsewhere.test@127.0.0.1:5999 ", 0), 0u)
      << messages[0];
  // An unknown address, an empty number and a null text each give -1, whereas a message that goes
  // out returns zero or more.
  EXPECT_EQ(NSIPCommands::SendMessage(QStringLiteral("bob"), "hi", 0, QStringLiteral("unknown.test")), -1);
  EXPECT_EQ(NSIPCommands::SendMessage(QString(), "hi", 0, *account_), -1);
  EXPECT_EQ(NSIPCommands::SendMessage(QStringLiteral("bob"), nullptr, 0, *account_), -1);
}

}  // namespace
}  // namespace phone
