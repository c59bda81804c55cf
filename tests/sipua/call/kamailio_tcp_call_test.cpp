// A call over TCP through a real kamailio to a baresip registered over TCP, driven at the stack's API as the
// application drives it (events taken without the lock, sipua_default_action under it).
//
// Scenarios (RFC 3261 sections 13, 15, 18.3, 22): the stack listens on TCP only; its INVITE to baresip's address of
// record gets 407, is resent with Proxy-Authorization, rings, is answered by baresip and acknowledged; the call is
// ended by a BYE of the stack (answered 200), or by baresip's BYE, which kamailio relays to the stack's TCP listener.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <memory>
#include <string>

#include "peers/baresip.h"
#include "peers/find_program.h"
#include "peers/kamailio.h"
#include "sipua/sipua.h"
#include "support/event_driver.h"
#include "support/kamailio_call.h"
#include "support/stream_stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::EventDriver;

constexpr const char* kPassword = "tcp-alice-secret";

class KamailioTcpCall : public sipua_test::StreamStackFixture {
 protected:
  void SetUp() override {
    if (!peers::find_program("kamailio", {"/usr/sbin"})) GTEST_SKIP() << "kamailio is not installed";
    if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
    peers::KamailioOptions options;
    options.accounts = {{"alice", kPassword}};
    kamailio_ = peers::Kamailio::start(options);
    ASSERT_NE(kamailio_, nullptr) << "kamailio did not start; see the test output";
    StreamStackFixture::SetUp();
    // Contacts name the loopback address, so that kamailio reaches the stack's listener.
    ASSERT_EQ(sipua_set_option(SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0);
    listen(false);
    peers::BaresipOptions baresip_options;
    baresip_options.registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
    baresip_options.registrar_transport = "tcp";
    baresip_ = peers::Baresip::start(baresip_options);
    ASSERT_NE(baresip_, nullptr) << "baresip did not start; see the test output";
    ASSERT_TRUE(sipua_test::eventually([&] { return tester_bound_over_tcp(); }, 5s)) << kamailio_->rpc("ul.dump");
  }

  void TearDown() override {
    baresip_.reset();
    StreamStackFixture::TearDown();
    kamailio_.reset();
  }

  // kamailio keeps the socket a binding came in on: baresip's REGISTER came over TCP.
  bool tester_bound_over_tcp() const {
    const std::string bindings = kamailio_->rpc("ul.dump");
    return bindings.find("AoR: tester\n") != std::string::npos && bindings.find("Socket: tcp:") != std::string::npos;
  }

  std::pair<int, int> place_answered_call(EventDriver& driver) {
    return sipua_test::place_answered_call(driver, *baresip_, kamailio_->port(), "alice", kPassword);
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<peers::Baresip> baresip_;
};

TEST_F(KamailioTcpCall, ACallIsChallengedRingsIsAnsweredAndEndedByTheStack) {
  EventDriver driver;
  auto [cid, did] = place_answered_call(driver);
  ASSERT_GT(did, 0);
  sipua_test::end_call_by_stack(driver, *baresip_, cid, did);
  // The stack's own requests name its TCP listener in their Via.
  EXPECT_GE(trace.count_containing("Via: SIP/2.0/TCP 127.0.0.1:" + std::to_string(listening_port())), 3);
}

TEST_F(KamailioTcpCall, ACallIsEndedByBaresipsByeOverTheStacksListener) {
  EventDriver driver;
  auto [cid, did] = place_answered_call(driver);
  ASSERT_GT(did, 0);
  sipua_test::end_call_by_baresip(driver, *baresip_, cid);
}

}  // namespace
}  // namespace sipua
