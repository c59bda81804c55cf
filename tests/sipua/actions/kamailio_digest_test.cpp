// The stack against a real kamailio with digest accounts, driven at the stack's API as the application drives it
// (events taken without the lock, sipua_default_action and sipua_automatic_refresh under it).
//
// Scenarios (RFC 3261 sections 10, 13, 15, 22; RFC 2617 section 3.2.2 with qop=auth):
// - REGISTER gets 401, is resent with Authorization and gets 200; the binding shows in `kamcmd ul.dump`; with the
//   registrar's max_expires at 30 and the period set after each 200 as the application sets it, the binding is
//   refreshed before it lapses; the un-REGISTER removes it;
// - a wrong password: the REGISTER is resent three times, then the failure stays the last word;
// - an INVITE through kamailio to a registered baresip gets 407, is resent with Proxy-Authorization, rings, is
//   answered and acknowledged, and is ended by a BYE of the stack, or of baresip;
// - baresip calls the registered stack through kamailio, the application answers 200 and the ACK comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "peers/baresip.h"
#include "peers/find_program.h"
#include "peers/kamailio.h"
#include "register/registration.h"
#include "sipua/sipua.h"
#include "support/event_driver.h"
#include "support/kamailio_call.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::add_sdp;
using sipua_test::driven_event;
using sipua_test::EventDriver;

constexpr const char* kPassword = "alice-secret";
constexpr auto kSipTimeout = 10s;

// The application's period rule after each 200: below 60 s becomes 75 s, 60 to 99 grows by 15.
int application_period(int granted) {
  if (granted < 60) return 75;
  return granted < 100 ? granted + 15 : granted;
}

void keep_period_after_success(sipua_event& event) {
  if (event.type != SIPUA_REGISTRATION_SUCCESS || event.response == nullptr) return;
  sipua_reg* registration = nullptr;
  if (sipua_reg_find_id(&registration, event.rid) != 0) return;
  osip_contact_t* contact = nullptr;
  osip_message_get_contact(event.response, 0, &contact);
  osip_generic_param_t* expires = contact != nullptr ? find_param(&contact->gen_params, "expires") : nullptr;
  if (expires != nullptr && expires->gvalue != nullptr)
    registration->reg_period = application_period(atoi(expires->gvalue));
}

class KamailioDigest : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    if (!peers::find_program("kamailio", {"/usr/sbin"})) GTEST_SKIP() << "kamailio is not installed";
    peers::KamailioOptions options;
    options.accounts = {{"alice", kPassword}, {"carol", "carol-secret"}};
    options.max_expires = 30;
    kamailio_ = peers::Kamailio::start(options);
    ASSERT_NE(kamailio_, nullptr);
    StackFixture::SetUp();
    // Contacts name the loopback address, so kamailio sends calls to the stack on loopback.
    ASSERT_EQ(sipua_set_option(SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0);
  }

  std::string registrar() const { return "sip:127.0.0.1:" + std::to_string(kamailio_->port()); }

  int start_registration(const char* user, const char* password) {
    int rid = 0;
    locked([&] {
      ASSERT_EQ(sipua_add_authentication_info(user, user, password, nullptr, "127.0.0.1"), 0);
      osip_message_t* reg = nullptr;
      std::string from = std::string("<sip:") + user + "@127.0.0.1>";
      rid = sipua_register_build_initial_register(from.c_str(), registrar().c_str(), nullptr, 3600, &reg);
      ASSERT_GT(rid, 0);
      ASSERT_EQ(sipua_register_send_register(rid, reg), 0);
    });
    return rid;
  }

  bool binding_listed(const std::string& user) const {
    return kamailio_->rpc("ul.dump").find("AoR: " + user + "\n") != std::string::npos;
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
};

TEST_F(KamailioDigest, RegisterIsChallengedAcceptedRefreshedBeforeItLapsesAndRemoved) {
  EventDriver driver(keep_period_after_success);
  int rid = start_registration("alice", kPassword);
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_SUCCESS, kSipTimeout));
  const driven_event* challenge = driver.last(SIPUA_REGISTRATION_FAILURE);
  ASSERT_NE(challenge, nullptr);
  EXPECT_EQ(challenge->status, 401);
  EXPECT_EQ(challenge->action_result, 0);
  EXPECT_TRUE(binding_listed("alice"));

  // Granted 30 s, the period becomes 75 s: the refresh falls due after 15 s, before the binding lapses.
  auto first_success = std::chrono::steady_clock::now();
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_SUCCESS, 28s, 2));
  EXPECT_LT(std::chrono::steady_clock::now() - first_success, 30s);
  EXPECT_TRUE(binding_listed("alice"));

  locked([&] {
    osip_message_t* reg = nullptr;
    ASSERT_EQ(sipua_register_build_register(rid, 0, &reg), 0);
    ASSERT_EQ(sipua_register_send_register(rid, reg), 0);
  });
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_SUCCESS, kSipTimeout, 3));
  EXPECT_TRUE(sipua_test::eventually([&] { return !binding_listed("alice"); }));
}

TEST_F(KamailioDigest, AWrongPasswordIsResentThreeTimesAndThenFails) {
  EventDriver driver;
  start_registration("carol", "not-carols-password");
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_FAILURE, kSipTimeout, 4));
  driver.run_for(1s);
  EXPECT_EQ(driver.count(SIPUA_REGISTRATION_FAILURE), 4);
  EXPECT_EQ(driver.count(SIPUA_REGISTRATION_SUCCESS), 0);
  EXPECT_EQ(driver.last(SIPUA_REGISTRATION_FAILURE)->action_result, SIPUA_UNDEFINED_ERROR);
  EXPECT_FALSE(binding_listed("carol"));
}

class KamailioCalls : public KamailioDigest {
 protected:
  void SetUp() override {
    if (!peers::find_program("baresip")) GTEST_SKIP() << "baresip is not installed";
    KamailioDigest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    peers::BaresipOptions options;
    options.registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
    baresip_ = peers::Baresip::start(options);
    ASSERT_NE(baresip_, nullptr);
    ASSERT_TRUE(sipua_test::eventually([&] { return binding_listed("tester"); }, 5s));
  }

  std::pair<int, int> place_answered_call(EventDriver& driver) {
    return sipua_test::place_answered_call(driver, *baresip_, kamailio_->port(), "alice", kPassword);
  }

  std::unique_ptr<peers::Baresip> baresip_;
};

TEST_F(KamailioCalls, ACallToBaresipIsChallengedRingsIsAnsweredAndEndedByTheStack) {
  EventDriver driver;
  auto [cid, did] = place_answered_call(driver);
  ASSERT_GT(did, 0);
  sipua_test::end_call_by_stack(driver, *baresip_, cid, did);
}

TEST_F(KamailioCalls, ACallToBaresipIsEndedByBaresipsBye) {
  EventDriver driver;
  auto [cid, did] = place_answered_call(driver);
  ASSERT_GT(did, 0);
  sipua_test::end_call_by_baresip(driver, *baresip_, cid);
}

TEST_F(KamailioCalls, BaresipCallingTheRegisteredStackIsAnswered) {
  EventDriver driver([](sipua_event& event) {
    if (event.type != SIPUA_CALL_INVITE) return;
    osip_message_t* answer = nullptr;
    ASSERT_EQ(sipua_call_build_answer(event.tid, 200, &answer), 0);
    add_sdp(answer);
    EXPECT_EQ(sipua_call_send_answer(event.tid, 200, answer), 0);
  });
  start_registration("alice", kPassword);
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_SUCCESS, kSipTimeout));
  ASSERT_TRUE(baresip_->dial("sip:alice@127.0.0.1:" + std::to_string(kamailio_->port())));
  ASSERT_TRUE(driver.run_until_type(SIPUA_CALL_ACK, kSipTimeout));
  EXPECT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", kSipTimeout).has_value());
  EXPECT_TRUE(baresip_->hangup());
  EXPECT_TRUE(driver.run_until_type(SIPUA_CALL_CLOSED, kSipTimeout));
}

}  // namespace
}  // namespace sipua
