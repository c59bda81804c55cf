// The delayed re-publication of an account's presence (RFC 3903 section 4.4) once the account is no longer logged
// in.
//
// Scenarios: a PUBLISH answered with Expires 2 schedules the next one 2 s later; then
// - the account logs out while the stack's lock is busy, so that neither its closing PUBLISH nor its un-REGISTER
//   leaves: the re-publication is cancelled all the same;
// - the account's registration fails: it is no longer logged in, and the re-publication sends nothing;
// in both cases no PUBLISH reaches the presence server, a loopback socket, before a marker set after the due time.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <future>
#include <thread>

#include "call_events_fixture.h"
#include "manager/publish_schedule.h"
#include "nsip_fixture.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "phone/nsip_commands.h"
#include "running_stack.h"

namespace phone {
namespace {

using namespace std::chrono_literals;

constexpr auto kRepublishDelay = 2s;  // what the answer's Expires 2 gives

int count_sent_publishes() {
  int count = 0;
  for (const std::string& message : phone_test::RunningStack::sent()) count += message.rfind("PUBLISH ", 0) == 0;
  return count;
}

// Holds the stack's lock from another thread for as long as it lives.
class BusyStack {
 public:
  BusyStack() {
    std::promise<void> taken;
    std::future<void> held = taken.get_future();
    holder_ = std::thread([this, &taken] {
      sipua::sipua_lock();
      taken.set_value();
      release_.get_future().wait();
      sipua::sipua_unlock();
    });
    held.wait();
  }
  ~BusyStack() {
    release_.set_value();
    holder_.join();
  }
  BusyStack(const BusyStack&) = delete;
  BusyStack& operator=(const BusyStack&) = delete;

 private:
  std::promise<void> release_;
  std::thread holder_;
};

// A request of the user at the address, or its answer.
std::string message_text(const std::string& start_line, const std::string& address, const std::string& user,
                         const char* method, const char* extra) {
  return peers::sip_message({start_line, "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK" + std::string(method),
                             "From: <sip:" + user + "@" + address + ">;tag=f", "To: <sip:" + user + "@" + address + ">",
                             "Call-ID: " + std::string(method) + "@127.0.0.1", "CSeq: 1 " + std::string(method),
                             extra});
}

class PublishAfterLogout : public phone_test::NsipFixture {
 protected:
  std::string address() const { return "127.0.0.1:" + std::to_string(presence_server_.port()); }

  // The event of a request of the user's and its answer, handed to the manager.
  void deliver(int type, int rid, const char* user, const char* method, const char* answer) {
    const std::string request_line = std::string(method) + " sip:" + user + "@" + address() + " SIP/2.0";
    const phone_test::Message request =
        phone_test::parsed_message(message_text(request_line, address(), user, method, "Expires: 2"));
    const phone_test::Message response =
        phone_test::parsed_message(message_text(answer, address(), user, method, "Expires: 2"));
    sipua::sipua_event event{};
    event.type = type;
    event.rid = rid;
    event.request = request.get();
    event.response = response.get();
    manager_->SIPHandler(event);
  }

  // A logged-in account at the presence server whose publication went out and was answered.
  ServerPtr published_account(const char* user, int rid) {
    const ServerPtr server = NServer::ServerWithObject(
        {{"user", user}, {"address", QString::fromStdString(address())}, {"active", true}, {"regId", rid}});
    manager_->AddServer(server);
    server->setValue(1, QStringLiteral("status"));
    server->setValue(QStringLiteral("sip:%1@127.0.0.1:5060").arg(QLatin1String(user)), QStringLiteral("pContact"));
    server->setValue(QStringLiteral("Y"), QStringLiteral("publishSent"));
    EXPECT_TRUE(server->IsLogged());
    deliver(kPublishAnswered, 0, user, "PUBLISH", "SIP/2.0 200 OK");
    return server;
  }

  // Runs the loop until a marker set now, well after the re-publication's due time, has fired.
  void run_past_republication() {
    bool passed = false;
    QTimer::singleShot(kRepublishDelay + 1s, [&passed] { passed = true; });
    run_until([&passed] { return passed; }, kRepublishDelay + 20s);
    ASSERT_TRUE(passed);
  }

  phone_test::RunningStack stack_;
  peers::UdpPeer presence_server_;
};

TEST_F(PublishAfterLogout, NoPublicationFollowsOnceTheAccountIsNoLongerLoggedIn) {
  const struct {
    const char* user;
    int rid;
    bool log_out;  // else the registration fails
  } cases[] = {{"alice", 7, true}, {"bob", 8, false}};
  make_manager();
  defaults_->set("advSendPub", true);
  for (const auto& row : cases) {
    SCOPED_TRACE(row.log_out ? "logged out with the stack busy" : "registration failed");
    const ServerPtr server = published_account(row.user, row.rid);
    const int publishes = count_sent_publishes();
    if (row.log_out) {
      BusyStack busy;
      NSIPCommands::UnRegister(server);
    } else {
      deliver(sipua::SIPUA_REGISTRATION_FAILURE, row.rid, row.user, "REGISTER", "SIP/2.0 500 Server Error");
      EXPECT_FALSE(server->IsLogged());
    }
    run_past_republication();
    EXPECT_EQ(count_sent_publishes(), publishes) << phone_test::RunningStack::last_request("PUBLISH");
    const auto is_publish = [](const peers::Datagram& datagram) { return datagram.bytes.rfind("PUBLISH ", 0) == 0; };
    EXPECT_EQ(presence_server_.receive_matching(0ms, is_publish), std::nullopt);
  }
}

}  // namespace
}  // namespace phone
