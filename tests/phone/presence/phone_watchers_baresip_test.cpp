// Two real baresip watchers of the user's presence, their SUBSCRIBEs relayed by a real kamailio to the registered
// account (RFC 3856, RFC 6665): the authorization, not the server, decides who learns the user's state.
//
// kamailio runs as registrar and proxy here: its presence module would answer the SUBSCRIBEs itself (and grant
// every watcher), so the account's own authorization would never see them.
//
// Scenario: a watcher whose address is a contact's is allowed and told the open document, one on block list 1 is
// told the closed one; a new own state then reaches the allowed watcher only.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine/calls/main_looper.h"
#include "engine/calls/presence.h"
#include "nsip_fixture.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "phone/nsip_commands.h"
#include "presence_stand_ins.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBusyActivity = "<es:activity>busy</es:activity>";

class PhoneWatchersBaresip : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    book_.names[QStringLiteral("tess@127.0.0.1")] = QStringLiteral("Tess");
    book_seam_ = &book_;
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    engine::set_listen_address("127.0.0.1");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    make_manager({QVariantMap{{"user", "alice"}, {"address", address()}, {"active", true}}});
    defaults_->set("block1Enabled", true);
    defaults_->set("block1", QVariantList{QVariantMap{{"user", "mallory"}}});
    manager_->Start();
    announce_loopback();
    run_until([] { return NSIP::LoggedServers().size() == 1; });
    ASSERT_EQ(NSIP::LoggedServers().size(), 1);
    // The watchers' SUBSCRIBEs reach the account only once kamailio knows where it is.
    run_until([&] { return kamailio_->rpc("ul.dump").find("alice") != std::string::npos; });
  }
  void TearDown() override { engine::jinsubscription_SetMyState(engine::PRESENCE_ONLINE); }

  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio_->port()); }

  // A baresip watching alice through kamailio as sip:user@127.0.0.1.
  std::unique_ptr<peers::Baresip> start_watcher(const std::string& user) {
    return peers::Baresip::start({.user = user,
                                  .presence = true,
                                  .contacts = {{"sip:alice@" + address().toStdString(), true}},
                                  .sip_trace = true});
  }

  // The next NOTIFY the watcher received, the main loop running meanwhile; nullopt when none comes.
  std::optional<std::string> next_notify(peers::Baresip& watcher, std::chrono::milliseconds within) {
    std::optional<std::string> notify;
    run_until([&] { return (notify = watcher.wait_for_request("NOTIFY", 50ms)).has_value(); }, within);
    return notify;
  }

  // The NOTIFY with the subscription state ("active", "pending", "terminated"), skipping others; nullopt when none.
  std::optional<std::string> notify_in_state(peers::Baresip& watcher, const std::string& state) {
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
      std::optional<std::string> notify = next_notify(watcher, 1s);
      if (notify && peers::header_value(*notify, "Subscription-State").value_or("").starts_with(state)) return notify;
    }
    return std::nullopt;
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  phone_test::BookStandIn book_;
};

TEST_F(PhoneWatchersBaresip, ANewStateReachesTheAllowedWatcherOnly) {
  auto contact = start_watcher("tess");
  ASSERT_NE(contact, nullptr);
  auto blocked = start_watcher("mallory");
  ASSERT_NE(blocked, nullptr);
  const auto allowed = notify_in_state(*contact, "active");
  ASSERT_TRUE(allowed) << "see " << contact->log_path();
  EXPECT_NE(peers::message_body(*allowed).find("<basic>open</basic>"), std::string::npos) << *allowed;
  const auto refused = notify_in_state(*blocked, "active");
  ASSERT_TRUE(refused) << "see " << blocked->log_path();
  EXPECT_NE(peers::message_body(*refused).find("<basic>closed</basic>"), std::string::npos) << *refused;

  NSIPCommands::NotifySubscribersOfNewState(engine::PRESENCE_BUSY);
  const auto busy = next_notify(*contact, 5s);
  ASSERT_TRUE(busy) << "see " << contact->log_path();
  EXPECT_NE(peers::message_body(*busy).find(kBusyActivity), std::string::npos) << *busy;
  run_for(2s);
  for (auto notify = blocked->wait_for_request("NOTIFY", 0ms); notify;
       notify = blocked->wait_for_request("NOTIFY", 0ms)) {
    EXPECT_EQ(peers::message_body(*notify).find(kBusyActivity), std::string::npos) << *notify;
    EXPECT_EQ(peers::message_body(*notify).find("<basic>open</basic>"), std::string::npos) << *notify;
  }
}

}  // namespace
}  // namespace phone
