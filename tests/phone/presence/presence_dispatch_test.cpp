// The dispatch of presence and message events on the main thread, over in-memory stand-ins of the address book,
// the message store and the file transfer, with the stack running on a loopback port.
//
// Scenarios:
// - a received text goes to the book and is announced under the contact's name, cut to 255 bytes; HTML by its
//   plain text; composing notices and other types are dropped; a blocked sender's message only logs;
// - file packets (RFC 3428 carries them): offers and data to the file transfer (refused: 403), answers to it, any
//   from the user's own account 406;
// - a failed text MESSAGE reaches the store with the To user and host, reason, body and transfer tag; a failed file
//   packet the file transfer, one answered 406 nothing;
// - a message-summary NOTIFY (RFC 3842) lights the indicator; a contact's NOTIFY shows it online (notice), busy 2,
//   away 3, on the phone 5, closed (notice); without a readable word the slot's state counts; none without a slot;
// - a subscription refused with 404 is forgotten by the stack and never retried by the timer; one refused with 503
//   is skipped by every later SUBSCRIBE;
// - the timer subscribes the contacts without a slot, a slot refreshed (its URI with a tag) counting as live; a tick
//   that finds the stack's lock held sends nothing, and the next one subscribes.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "engine/calls/presence.h"
#include "nsip_fixture.h"
#include "peers/sip_text.h"
#include "phone/message_class.h"
#include "phone/nsip_commands.h"
#include "presence_stand_ins.h"
#include "running_stack.h"

namespace phone {
namespace {

class Message {
 public:
  explicit Message(const std::string& text) {
    osip_message_init(&message_);
    EXPECT_EQ(osip_message_parse(message_, text.data(), text.size()), 0) << text;
  }
  ~Message() { osip_message_free(message_); }
  osip_message_t* get() const { return message_; }

 private:
  osip_message_t* message_ = nullptr;
};

std::string request(const std::string& method, const std::string& from, const std::string& tag,
                    const std::string& content_type, const std::string& body,
                    const std::string& to = "alice@127.0.0.1") {
  return peers::sip_message({method + " sip:" + to + " SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKp",
                             "From: \"Bob B\" <sip:" + from + ">;tag=" + tag, "To: <sip:" + to + ">",
                             "Call-ID: p@127.0.0.1", "CSeq: 1 " + method, "Content-Type: " + content_type},
                            body);
}

std::string answer(int status, const std::string& reason, const std::string& tag, const std::string& content_type,
                   const std::string& method = "MESSAGE") {
  return peers::sip_message({"SIP/2.0 " + std::to_string(status) + " " + reason,
                             "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKp", "From: <sip:alice@127.0.0.1>;tag=" + tag,
                             "To: <sip:bob@tvx.test>;tag=t", "Call-ID: p@127.0.0.1", "CSeq: 1 " + method,
                             content_type.empty() ? "Subject: none" : "Content-Type: " + content_type});
}

sipua::sipua_event event_of(int type, osip_message_t* request, osip_message_t* response = nullptr, int sid = 0,
                            int did = 0) {
  sipua::sipua_event event{};
  event.type = static_cast<sipua::sipua_event_type>(type);
  event.request = request;
  event.response = response;
  event.sid = sid;
  event.did = did;
  return event;
}

class PresenceDispatch : public phone_test::NsipFixture {
 protected:
  static constexpr int kTicks = 20;

  void SetUp() override {
    book_seam_ = &book_;
    messages_seam_ = &store_in_;
    files_seam_ = &files_;
    make_manager();
    account_ = NServer::ServerWithObject({{"user", "alice"}, {"address", "127.0.0.1"}, {"active", true}});
    account_->setValue(3, QStringLiteral("regId"));
    account_->setValue(1, QStringLiteral("status"));
    manager_->AddServer(account_);
  }
  void TearDown() override {
    for (int n = engine::kPresenceSlots - 1; n >= 0; --n) {
      if (auto slot = engine::jsubscription_find_subscription(n)) engine::jsubscription_remove(&*slot);
    }
  }

  void handle(int type, osip_message_t* request, osip_message_t* response = nullptr, int sid = 0, int did = 0) {
    manager_->SIPHandler(event_of(type, request, response, sid, did));
  }

  // The SUBSCRIBEs first sent since the last call (retransmissions left out).
  std::vector<std::string> sent_subscribes() {
    EXPECT_TRUE(stack_.flush_queued_requests());
    std::vector<std::string> found;
    for (const std::string& message : phone_test::RunningStack::sent()) {
      if (message.rfind("SUBSCRIBE ", 0) == 0 && seen_.insert(message).second) found.push_back(message);
    }
    return found;
  }

  // The SUBSCRIBEs of the first timer tick that sends any. A tick that finds the stack's lock held (by the worker, on
  // a busy machine) sends none and leaves them to the next tick.
  std::vector<std::string> subscribes_of_timer() {
    sent_subscribes();
    for (int tick = 0; tick < kTicks; ++tick) {
      manager_->SubscribeTimer();
      std::vector<std::string> found = sent_subscribes();
      if (!found.empty()) return found;
    }
    return {};
  }

  // A contact's subscription slot, as the engine makes it from an early NOTIFY.
  void subscribed(const std::string& contact, int sid) {
    Message notify(request("NOTIFY", contact, "n", "text/plain", ""));
    const sipua::sipua_event event = event_of(sipua::SIPUA_SUBSCRIPTION_NOTIFY, notify.get(), nullptr, sid, sid);
    ASSERT_EQ(engine::jsubscription_notify(&event), 1);
  }

  phone_test::RunningStack stack_;
  phone_test::BookStandIn book_;
  phone_test::StoreStandIn store_in_;
  phone_test::FilesStandIn files_;
  ServerPtr account_;
  std::set<std::string> seen_;
};

TEST_F(PresenceDispatch, ATextGoesToTheBookAndIsAnnouncedUnderTheContactsName) {
  book_.names.insert(QStringLiteral("bob"), QStringLiteral("Bob Builder"));
  const std::string text(300, 'x');
  Message message(request("MESSAGE", "bob@tvx.test", "m1", "text/plain", text));
  handle(sipua::SIPUA_MESSAGE_NEW, message.get());
  ASSERT_EQ(book_.received.size(), 1);
  EXPECT_EQ(book_.received[0], std::make_tuple(QString::fromStdString(text), QStringLiteral("bob"),
                                               QStringLiteral("tvx.test"), int{kPlainText}));
  ASSERT_EQ(notices_.notices.size(), 1);
  EXPECT_EQ(std::get<0>(notices_.notices[0]), QStringLiteral("New message"));
  EXPECT_EQ(std::get<1>(notices_.notices[0]), QStringLiteral("Message from Bob Builder"));
  EXPECT_EQ(std::get<2>(notices_.notices[0]), QString(255, QLatin1Char('x')));
  EXPECT_EQ(message.get()->status_code, 0);
}

TEST_F(PresenceDispatch, HtmlIsAnnouncedByItsPlainText) {
  Message message(request("MESSAGE", "bob@tvx.test", "m1", "text/html", "<p>Hi <b>there</b></p>"));
  handle(sipua::SIPUA_MESSAGE_NEW, message.get());
  ASSERT_EQ(book_.received.size(), 1);
  EXPECT_EQ(std::get<0>(book_.received[0]), QStringLiteral("<p>Hi <b>there</b></p>"));
  EXPECT_EQ(std::get<3>(book_.received[0]), int{kHtmlText});
  ASSERT_EQ(notices_.notices.size(), 1);
  EXPECT_EQ(std::get<1>(notices_.notices[0]), QStringLiteral("Message from bob"));
  EXPECT_EQ(std::get<2>(notices_.notices[0]), QStringLiteral("Hi there"));
}

TEST_F(PresenceDispatch, ComposingNoticesAndBlockedSendersAreDropped) {
  Message composing(
      request("MESSAGE", "bob@tvx.test", "m1", "application/im-iscomposing+xml", "<state>active</state>"));
  handle(sipua::SIPUA_MESSAGE_NEW, composing.get());
  defaults_->set("block2Enabled", true);
  defaults_->set("block2", QVariantList{QVariantMap{{"user", "eve"}}});
  Message blocked(request("MESSAGE", "eve@tvx.test", "m2", "text/plain", "spam"));
  handle(sipua::SIPUA_MESSAGE_NEW, blocked.get());
  EXPECT_TRUE(book_.received.isEmpty());
  EXPECT_TRUE(notices_.notices.isEmpty());
  EXPECT_EQ(blocked.get()->status_code, 0);  // still accepted with 200
  EXPECT_TRUE(manager_->IsPersonBlocked(QStringLiteral("eve")));
  defaults_->set("block2Enabled", false);
  EXPECT_FALSE(manager_->IsPersonBlocked(QStringLiteral("eve")));
}

TEST_F(PresenceDispatch, FilePacketsGoToTheFileTransfer) {
  const struct {
    const char* from;
    const char* tag;
    bool accept;
    bool tab;
    int status;  // written into the request, 0 for none
    int packets;
    int answers;
  } cases[] = {
      {"bob@tvx.test", "file/header-1", true, true, 0, 1, 0},
      {"bob@tvx.test", "file/header-1", false, false, 403, 1, 0},
      {"bob@tvx.test", "file/data-1", true, false, 0, 1, 0},
      {"bob@tvx.test", "file/message-1", true, false, 0, 0, 1},
      {"alice@127.0.0.1", "file/header-1", true, false, 406, 0, 0},
      {"alice@127.0.0.1", "file/message-1", true, false, 406, 0, 0},
  };
  for (const auto& c : cases) {
    files_ = {};
    files_.accept = c.accept;
    book_.messages_tab = c.tab;
    Message message(request("MESSAGE", c.from, c.tag, "text/plain", "packet"));
    handle(sipua::SIPUA_MESSAGE_NEW, message.get());
    EXPECT_EQ(message.get()->status_code, c.status) << c.from << " " << c.tag;
    EXPECT_EQ(files_.packets.size(), c.packets) << c.tag;
    EXPECT_EQ(files_.answers, c.answers) << c.tag;
    if (c.packets == 1) {
      EXPECT_EQ(files_.packets[0].first, QByteArray(c.tag).startsWith("file/header"));
      EXPECT_EQ(files_.packets[0].second, c.tab);
    }
  }
  EXPECT_TRUE(book_.received.isEmpty());
}

TEST_F(PresenceDispatch, AFailedTextReachesTheStore) {
  files_.tag = QStringLiteral("t-9");
  Message sent(request("MESSAGE", "alice@127.0.0.1", "a1", "text/plain", "are you there?", "bob@tvx.test"));
  Message refused(answer(404, "Not Found", "a1", ""));
  handle(sipua::SIPUA_MESSAGE_REQUESTFAILURE, sent.get(), refused.get());
  ASSERT_EQ(store_in_.failures.size(), 1);
  EXPECT_EQ(store_in_.failures[0],
            std::make_tuple(QStringLiteral("bob"), QStringLiteral("Not Found"), QStringLiteral("tvx.test"),
                            QStringLiteral("are you there?"), QStringLiteral("t-9")));
}

TEST_F(PresenceDispatch, AFailedFilePacketReachesTheFileTransferUnlessAnswered406) {
  Message sent(request("MESSAGE", "alice@127.0.0.1", "file/header-1", "text/plain", "offer", "bob@tvx.test"));
  Message unavailable(answer(480, "Temporarily Unavailable", "file/header-1", "text/plain"));
  handle(sipua::SIPUA_MESSAGE_REQUESTFAILURE, sent.get(), unavailable.get());
  Message not_acceptable(answer(406, "Not Acceptable", "file/data-1", "text/plain"));
  handle(sipua::SIPUA_MESSAGE_REQUESTFAILURE, sent.get(), not_acceptable.get());
  EXPECT_EQ(files_.failures, QList<bool>{true});
  EXPECT_EQ(files_.reasons, QStringList{QStringLiteral("Temporarily Unavailable")});
  EXPECT_TRUE(store_in_.failures.isEmpty());
}

TEST_F(PresenceDispatch, AMessageSummaryNotifyLightsTheIndicator) {
  Message notify(request("NOTIFY", "alice@127.0.0.1", "v", "application/simple-message-summary",
                         "Messages-Waiting: yes\r\nVoice-Message: 2/0\r\n"));
  handle(sipua::SIPUA_SUBSCRIPTION_NOTIFY, notify.get(), nullptr, 0, 0);
  EXPECT_EQ(book_.voicemail, 1);
  EXPECT_TRUE(book_.availability.isEmpty());
}

TEST_F(PresenceDispatch, AContactsNotifyShowsItsPresence) {
  subscribed("bob@tvx.test", 41);
  const struct {
    const char* body;
    bool online;
    int code;
    bool notice;
  } cases[] = {
      {"<presence entity=\"sip:bob@getaway.com\"><basic>open</basic></presence>", true, -1, true},
      {"<presence><note>busy</note></presence>", true, 2, false},
      {"<presence><note>away</note></presence>", true, 3, false},
      {"<presence><rpid:on-the-phone/></presence>", true, 5, false},
      {"<presence><basic>closed</basic></presence>", false, -1, true},
  };
  for (const auto& c : cases) {
    book_.availability.clear();
    notices_.notices.clear();
    Message notify(request("NOTIFY", "bob@tvx.test", "n", "application/pidf+xml", c.body));
    // The engine reads the document first, as the event thread has it do.
    const sipua::sipua_event event = event_of(sipua::SIPUA_SUBSCRIPTION_NOTIFY, notify.get(), nullptr, 41, 41);
    engine::jsubscription_notify(&event);
    handle(sipua::SIPUA_SUBSCRIPTION_NOTIFY, notify.get(), nullptr, 41, 41);
    ASSERT_EQ(book_.availability.size(), 1) << c.body;
    EXPECT_EQ(book_.availability[0].online, c.online) << c.body;
    EXPECT_EQ(book_.availability[0].code, c.code) << c.body;
    EXPECT_EQ(book_.availability[0].user, QStringLiteral("bob"));
    EXPECT_EQ(book_.availability[0].server, QStringLiteral("tvx.test"));
    EXPECT_EQ(book_.availability[0].sid, 41);
    EXPECT_EQ(notices_.notices.size(), c.notice ? 1 : 0) << c.body;
  }
  // A From that names a port hands the book the server with it.
  book_.availability.clear();
  Message ported(request("NOTIFY", "bob@tvx.test:5080", "n", "application/pidf+xml", "<basic>open</basic>"));
  const sipua::sipua_event ported_event = event_of(sipua::SIPUA_SUBSCRIPTION_NOTIFY, ported.get(), nullptr, 41, 41);
  engine::jsubscription_notify(&ported_event);
  handle(sipua::SIPUA_SUBSCRIPTION_NOTIFY, ported.get(), nullptr, 41, 41);
  ASSERT_EQ(book_.availability.size(), 1);
  EXPECT_TRUE(book_.availability[0].online);
  EXPECT_EQ(book_.availability[0].server, QStringLiteral("tvx.test:5080"));
  // Without a slot the NOTIFY is only answered.
  book_.availability.clear();
  Message stray(request("NOTIFY", "bob@tvx.test", "n", "application/pidf+xml", "<presence/>"));
  handle(sipua::SIPUA_SUBSCRIPTION_NOTIFY, stray.get(), nullptr, 99, 99);
  EXPECT_TRUE(book_.availability.isEmpty());
}

TEST_F(PresenceDispatch, RefusedSubscriptionsAreNotRetried) {
  // The refused SUBSCRIBE's To names the account's address, a port included.
  for (const std::string address : {"127.0.0.1", "127.0.0.1:5080"}) {
    SCOPED_TRACE(address);
    account_->setValue(QString::fromStdString(address), QStringLiteral("address"));
    book_.watched = {
        {QString::fromStdString(address), {QStringLiteral("gone"), QStringLiteral("down"), QStringLiteral("fine")}}};
    Message subscribe(request("SUBSCRIBE", "alice@127.0.0.1", "s", "text/plain", "", "gone@" + address));
    Message not_found(answer(404, "Not Found", "s", "", "SUBSCRIBE"));
    handle(sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE, subscribe.get(), not_found.get(), 5, 5);
    Message subscribe_down(request("SUBSCRIBE", "alice@127.0.0.1", "s", "text/plain", "", "down@" + address));
    Message unavailable(answer(503, "Service Unavailable", "s", "", "SUBSCRIBE"));
    handle(sipua::SIPUA_SUBSCRIPTION_SERVERFAILURE, subscribe_down.get(), unavailable.get(), 6, 6);
    // No failure text for subscription failures.
    EXPECT_TRUE(lines_.lines[0].text.isEmpty());
    const std::vector<std::string> subscribes = subscribes_of_timer();
    ASSERT_EQ(subscribes.size(), 1u);
    EXPECT_EQ(subscribes[0].rfind("SUBSCRIBE sip:fine@" + address + " ", 0), 0u) << subscribes[0];
  }
}

TEST_F(PresenceDispatch, TheTimerSubscribesOnlyContactsWithoutALiveSlot) {
  book_.watched.insert(QStringLiteral("127.0.0.1"), {QStringLiteral("bob"), QStringLiteral("carol")});
  subscribed("bob@127.0.0.1", 51);
  // A refreshed subscription keeps the dialog's tag after the contact.
  auto slot = engine::jsubscription_match_subscription(51);
  ASSERT_TRUE(slot.has_value());
  EXPECT_NE(std::string(slot->remote_uri).find(">;tag=n"), std::string::npos) << slot->remote_uri;
  const std::vector<std::string> subscribes = subscribes_of_timer();
  ASSERT_EQ(subscribes.size(), 1u);
  EXPECT_NE(subscribes[0].find("sip:carol@127.0.0.1"), std::string::npos);
}

TEST_F(PresenceDispatch, ATickThatFindsTheStackBusySendsNothingAndTheNextSubscribes) {
  book_.watched.insert(QStringLiteral("127.0.0.1"), {QStringLiteral("carol")});
  sent_subscribes();
  std::promise<void> held;
  std::promise<void> done;
  std::thread holder([&] {
    sipua::sipua_lock();
    held.set_value();
    done.get_future().wait();
    sipua::sipua_unlock();
  });
  held.get_future().wait();
  manager_->SubscribeTimer();  // gives up after its few tries, without blocking the main thread
  done.set_value();
  holder.join();
  EXPECT_TRUE(sent_subscribes().empty());
  const std::vector<std::string> subscribes = subscribes_of_timer();
  ASSERT_EQ(subscribes.size(), 1u);
  EXPECT_NE(subscribes[0].find("sip:carol@127.0.0.1"), std::string::npos);
}

}  // namespace
}  // namespace phone
