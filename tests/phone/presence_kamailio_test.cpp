// The request layer's presence against kamailio's presence server, a second account of ours as the watcher.
//
// Scenarios (RFC 3903, RFC 3856, RFC 4480):
// - the PUBLISH of an account with a display name is accepted (its entity stays a plain address) and its open
//   state reaches the watcher subscribed with Accept application/pidf+xml;
// - a new own state (busy, then away) is published on the logged-in account and the watcher's NOTIFYs carry it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "nsip_fixture.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "phone/nsip_commands.h"
#include "presence_bodies.h"
#include "running_stack.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

class PresenceKamailio : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    kamailio_ = peers::Kamailio::start({.presence = true});
    ASSERT_NE(kamailio_, nullptr);
    {
      // Contacts and Vias name the loopback address, where kamailio's NOTIFYs reach the stack.
      ASSERT_EQ(sipua::sipua_lock(), 0);
      sipua::sipua_set_option(sipua::SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1");
      sipua::sipua_unlock();
    }
    make_manager();
    defaults_->set("advSendPub", true);
    alice_ = logged("alice", "Alice A", 11);
    bob_ = logged("bob", "", 12);
  }

  ServerPtr logged(const char* user, const char* name, int rid) {
    auto server = NServer::ServerWithObject({{"user", user},
                                             {"address", "127.0.0.1:" + QString::number(kamailio_->port())},
                                             {"dispName", name},
                                             {"active", true}});
    server->setValue(rid, QStringLiteral("regId"));
    server->setValue(1, QStringLiteral("status"));
    manager_->AddServer(server);
    return server;
  }

  // The REGISTER a registration of the user would have sent from the stack.
  std::string register_of(const char* user) const {
    const std::string contact = "127.0.0.1:" + std::to_string(stack_.port());
    return peers::sip_message({"REGISTER sip:127.0.0.1 SIP/2.0", "Via: SIP/2.0/UDP " + contact + ";branch=z9hG4bKr",
                               std::string("From: <sip:") + user + "@127.0.0.1>;tag=f",
                               std::string("To: <sip:") + user + "@127.0.0.1>", "Call-ID: r@127.0.0.1",
                               "CSeq: 1 REGISTER", std::string("Contact: <sip:") + user + "@" + contact + ">"});
  }

  // Takes events until one of the type whose message satisfies the check.
  bool wait_for(int type, const std::function<bool(const sipua::sipua_event&)>& check) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
      if (event == nullptr) continue;
      const bool found = event->type == type && check(*event);
      sipua::sipua_event_free(event);
      if (found) return true;
    }
    return false;
  }

  static bool answered_200(const sipua::sipua_event& event) {
    return event.response != nullptr && event.response->status_code == 200;
  }

  static bool body_holds(const sipua::sipua_event& event, const char* text) {
    osip_body_t* body = nullptr;
    return event.request != nullptr && osip_message_get_body(event.request, 0, &body) >= 0 && body != nullptr &&
           body->body != nullptr && std::string(body->body, body->length).find(text) != std::string::npos;
  }

  phone_test::RunningStack stack_;
  std::unique_ptr<peers::Kamailio> kamailio_;
  ServerPtr alice_;
  ServerPtr bob_;
};

TEST_F(PresenceKamailio, PublishedStatesReachTheWatcher) {
  osip_message_t* reg = nullptr;
  osip_message_init(&reg);
  const std::string text = register_of("alice");
  ASSERT_EQ(osip_message_parse(reg, text.data(), text.size()), 0);
  NSIPCommands::PublishMyself(reg, alice_, false);
  osip_message_free(reg);
  ASSERT_TRUE(wait_for(sipua::SIPUA_MESSAGE_ANSWERED, answered_200));

  NSIPCommands::StartSubscribe(QStringList{"alice"}, bob_, true);
  EXPECT_TRUE(wait_for(sipua::SIPUA_SUBSCRIPTION_NOTIFY,
                       [](const sipua::sipua_event& event) { return body_holds(event, "open"); }));

  NSIPCommands::NotifySubscribersOfNewState(3);
  EXPECT_TRUE(wait_for(sipua::SIPUA_SUBSCRIPTION_NOTIFY,
                       [](const sipua::sipua_event& event) { return body_holds(event, "busy"); }));
  NSIPCommands::NotifySubscribersOfNewState(5);
  EXPECT_TRUE(wait_for(sipua::SIPUA_SUBSCRIPTION_NOTIFY,
                       [](const sipua::sipua_event& event) { return body_holds(event, "away"); }));
}

}  // namespace
}  // namespace phone
