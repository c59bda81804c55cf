// The NOTIFYs the SIP manager sends a watcher of the user's presence (RFC 6665 section 4.2.2, RFC 3863), the stack
// running on loopback and a scripted watcher "bob" subscribed to it.
//
// Scenarios:
// - the user allows a pending watcher: an active NOTIFY with the open document; refuses it: a terminated NOTIFY
//   without a document;
// - a watcher blocked by its number, or by a contact name whose SIP number it is, is told the closed document; an
//   unblocked one the own state's; a name that is no watcher's sends nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine/calls/presence.h"
#include "nsip_fixture.h"
#include "peers/udp_peer.h"
#include "requests/stack_lock.h"
#include "running_stack.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

class Contacts : public ContactBook {
 public:
  QStringList SipNumbersForName(const QString& name) const override {
    return name == QLatin1String("Bob Builder") ? QStringList{QStringLiteral("bob")} : QStringList{};
  }
};

class NsipPrivacy : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    {
      StackLock lock(StackLock::kRequestTries);
      ASSERT_TRUE(lock.held());
      ASSERT_EQ(sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0);
    }
    contacts_ = &book_;
    make_manager();
    ASSERT_NO_FATAL_FAILURE(subscribe());
    did_ = engine::jinsubscription_get_for_user("bob", nullptr);
    ASSERT_GT(did_, 0);
  }
  void TearDown() override {
    for (int position = 0; auto slot = engine::jinsubscription_find_insubscription(position);)
      if (engine::jinsubscription_remove(&*slot) != 0) ++position;
  }

  // bob's SUBSCRIBE, taken as the event thread hands it over.
  void subscribe() {
    const std::string port = std::to_string(watcher_.port());
    watcher_.send_to(
        stack_.port(),
        peers::sip_message({"SUBSCRIBE sip:alice@127.0.0.1:" + std::to_string(stack_.port()) + " SIP/2.0",
                            "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-watch1;rport",
                            "From: <sip:bob@127.0.0.1>;tag=w1", "To: <sip:alice@127.0.0.1>", "Call-ID: watch-1",
                            "CSeq: 1 SUBSCRIBE", "Contact: <sip:bob@127.0.0.1:" + port + ">", "Event: presence",
                            "Expires: 600", "Max-Forwards: 70"}));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
      if (event == nullptr) continue;
      const bool subscription = event->type == sipua::SIPUA_IN_SUBSCRIPTION_NEW;
      if (subscription) EXPECT_EQ(engine::jinsubscription_new(event), 0);
      sipua::sipua_event_free(event);
      if (subscription) return;
    }
    FAIL() << "no SUBSCRIBE event";
  }

  // The next NOTIFY to bob, answered 200 and that answer taken by the stack (a NOTIFY still unanswered keeps the
  // next from going); nullopt when none comes.
  std::optional<std::string> next_notify(std::chrono::milliseconds within = 3s) {
    auto notify = watcher_.receive_matching(within, [](const peers::Datagram& datagram) {
      return peers::first_line(datagram.bytes).starts_with("NOTIFY ");
    });
    if (!notify) return std::nullopt;
    answer(*notify);
    EXPECT_TRUE(stack_event(sipua::SIPUA_NOTIFICATION_ANSWERED));
    return notify->bytes;
  }

  // Takes the stack's events as the event thread does until one of the type came.
  static bool stack_event(int type) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
      if (event == nullptr) continue;
      const bool found = event->type == type;
      sipua::sipua_event_free(event);
      if (found) return true;
    }
    return false;
  }

  void answer(const peers::Datagram& notify) {
    auto header = [&](const char* name) {
      return std::string(name) + ": " + peers::header_value(notify.bytes, name).value_or("");
    };
    watcher_.send_to(notify.from_port, peers::sip_message({"SIP/2.0 200 OK", header("Via"), header("From"),
                                                           header("To"), header("Call-ID"), header("CSeq")}));
  }

  phone_test::RunningStack stack_;
  peers::UdpPeer watcher_;
  Contacts book_;
  int did_ = 0;
};

bool starts_with(const std::optional<std::string>& value, const std::string& start) {
  return value && value->rfind(start, 0) == 0;
}

TEST_F(NsipPrivacy, TheUsersAnswerToAWatcherIsNotified) {
  manager_->SpyUserResponseAllow(true, did_);
  const std::optional<std::string> allowed = next_notify();
  ASSERT_TRUE(allowed);
  EXPECT_TRUE(starts_with(peers::header_value(*allowed, "Subscription-State"), "active"));
  EXPECT_NE(peers::message_body(*allowed).find("<basic>open</basic>"), std::string::npos);

  manager_->SpyUserResponseAllow(false, did_);
  const std::optional<std::string> refused = next_notify();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(starts_with(peers::header_value(*refused, "Subscription-State"), "terminated"));
  EXPECT_EQ(peers::message_body(*refused), "");
}

TEST_F(NsipPrivacy, ABlockedWatcherIsToldClosedAndAnUnblockedOneTheOwnState) {
  struct privacy_case {
    const char* name;
    QStringList blocked;
    QStringList unblocked;
    const char* basic;
  };
  const privacy_case cases[] = {
      {"blocked by number", {QStringLiteral("bob")}, {}, "closed"},
      {"unblocked by number", {}, {QStringLiteral("bob")}, "open"},
      {"blocked by contact name", {QStringLiteral("Bob Builder")}, {}, "closed"},
      {"unblocked by contact name", {}, {QStringLiteral("Bob Builder")}, "open"},
  };
  for (const privacy_case& c : cases) {
    SCOPED_TRACE(c.name);
    manager_->PrivacyHasChanged(c.blocked, c.unblocked);
    const std::optional<std::string> notify = next_notify();
    ASSERT_TRUE(notify);
    EXPECT_TRUE(starts_with(peers::header_value(*notify, "Subscription-State"), "active"));
    EXPECT_NE(peers::message_body(*notify).find(std::string("<basic>") + c.basic + "</basic>"), std::string::npos);
  }
  manager_->PrivacyHasChanged({QStringLiteral("carol"), QStringLiteral("Carol Smith")}, {});
  EXPECT_FALSE(next_notify(500ms));
}

}  // namespace
}  // namespace phone
