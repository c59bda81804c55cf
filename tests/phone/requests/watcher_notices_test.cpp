// The NOTIFYs to the watchers of the user's presence, two scripted watchers on loopback ports subscribing to the
// running stack (RFC 6665 4.2.2, RFC 3856): one the address book knows, one on block list 1.
//
// Scenarios:
// - the known watcher is told the own state (active, open), the blocked one active and closed;
// - a new own state reaches only the watcher last told the own state;
// - the closing notice at Stop tells every watcher terminated and closed.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "engine/calls/presence.h"
#include "nsip_fixture.h"
#include "peers/udp_peer.h"
#include "phone/nsip_commands.h"
#include "presence_stand_ins.h"
#include "running_stack.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

// A watcher that subscribes and answers every request it gets with 200.
class Watcher {
 public:
  explicit Watcher(std::string user) : user_(std::move(user)) {}

  void subscribe(uint16_t stack_port) {
    const std::string self = user_ + "@127.0.0.1:" + std::to_string(peer_.port());
    peer_.send_to(
        stack_port,
        peers::sip_message({"SUBSCRIBE sip:alice@127.0.0.1:" + std::to_string(stack_port) + " SIP/2.0",
                            "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer_.port()) + ";branch=z9hG4bK" + user_,
                            "From: <sip:" + user_ + "@127.0.0.1>;tag=" + user_, "To: <sip:alice@127.0.0.1>",
                            "Call-ID: " + user_ + "@127.0.0.1", "CSeq: 1 SUBSCRIBE", "Contact: <sip:" + self + ">",
                            "Event: presence", "Expires: 600", "Accept: application/pidf+xml", "Max-Forwards: 70"}));
    stack_port_ = stack_port;
  }

  // The NOTIFYs that arrive within the window, each answered.
  std::vector<std::string> notifies(std::chrono::milliseconds window) {
    std::vector<std::string> found;
    for (const peers::Datagram& datagram : peer_.receive_all(window)) {
      if (datagram.bytes.rfind("NOTIFY ", 0) != 0) continue;
      peer_.send_to(stack_port_, answer(datagram.bytes));
      const std::string cseq = peers::header_value(datagram.bytes, "CSeq").value_or("");
      if (cseqs_.insert(cseq).second) found.push_back(datagram.bytes);  // retransmissions once
    }
    return found;
  }

 private:
  static std::string answer(const std::string& request) {
    const auto value = [&](const char* name) { return std::string(name) + ": " + *peers::header_value(request, name); };
    return peers::sip_message(
        {"SIP/2.0 200 OK", value("Via"), value("From"), value("To") + ";tag=w", value("Call-ID"), value("CSeq")});
  }

  std::string user_;
  peers::UdpPeer peer_;
  uint16_t stack_port_ = 0;
  std::set<std::string> cseqs_;
};

class WatcherNotices : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    book_seam_ = &book_;
    make_manager();
    defaults_->set("block1Enabled", true);
    defaults_->set("block1", QVariantList{QVariantMap{{"user", "eve"}}});
    book_.names.insert(QStringLiteral("carol@127.0.0.1"), QStringLiteral("Carol"));
  }

  // Hands the watcher's SUBSCRIBE over as the event thread does: the engine answers it, then the manager.
  void accept_watcher() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
      if (event == nullptr) continue;
      const bool watcher = event->type == sipua::SIPUA_IN_SUBSCRIPTION_NEW;
      if (watcher) {
        EXPECT_EQ(engine::jinsubscription_new(event), 0);
        manager_->SIPHandler(*event);
      }
      sipua::sipua_event_free(event);
      if (watcher) return;
    }
    ADD_FAILURE() << "no SUBSCRIBE came";
  }

  phone_test::RunningStack stack_;
  phone_test::BookStandIn book_;
  Watcher carol_{"carol"};
  Watcher eve_{"eve"};
};

bool says(const std::string& notify, const char* state, const char* text) {
  return peers::header_value(notify, "Subscription-State").value_or("").rfind(state, 0) == 0 &&
         notify.find(text) != std::string::npos;
}

TEST_F(WatcherNotices, ANewStateReachesOnlyTheWatcherToldTheOwnState) {
  carol_.subscribe(stack_.port());
  accept_watcher();
  eve_.subscribe(stack_.port());
  accept_watcher();
  std::vector<std::string> to_carol = carol_.notifies(1500ms);
  std::vector<std::string> to_eve = eve_.notifies(500ms);
  ASSERT_EQ(to_carol.size(), 1u);
  EXPECT_TRUE(says(to_carol[0], "active", "<basic>open</basic>")) << to_carol[0];
  ASSERT_EQ(to_eve.size(), 1u);
  EXPECT_TRUE(says(to_eve[0], "active", "closed")) << to_eve[0];

  NSIPCommands::NotifySubscribersOfNewState(engine::PRESENCE_BUSY);
  to_carol = carol_.notifies(1500ms);
  to_eve = eve_.notifies(500ms);
  ASSERT_EQ(to_carol.size(), 1u);
  EXPECT_TRUE(says(to_carol[0], "active", "busy")) << to_carol[0];
  EXPECT_TRUE(to_eve.empty());

  NSIPCommands::NotifySubscribers();
  to_carol = carol_.notifies(1500ms);
  to_eve = eve_.notifies(1000ms);
  ASSERT_EQ(to_carol.size(), 1u);
  EXPECT_TRUE(says(to_carol[0], "terminated", "")) << to_carol[0];
  ASSERT_EQ(to_eve.size(), 1u);
  EXPECT_TRUE(says(to_eve[0], "terminated", "")) << to_eve[0];
  engine::jinsubscription_SetMyState(engine::PRESENCE_ONLINE);
}

}  // namespace
}  // namespace phone
