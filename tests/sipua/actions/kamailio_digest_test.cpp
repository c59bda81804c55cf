// The stack against a real kamailio with digest accounts, driven at the stack's API as the application drives it
// (events taken without the lock, sipua_default_action and sipua_automatic_refresh under it).
//
// Scenarios (RFC 3261 sections 10, 13, 15, 22; RFC 2617 section 3.2.2 with qop=auth):
// - REGISTER gets 401, is resent with Authorization and gets 200; the binding shows in `kamcmd ul.dump`; with the
//   registrar's max_expires at 30 and the period set after each 200 as the application sets it, the binding is
//   refreshed before it lapses; the un-REGISTER removes it; with the stack's own period after a 30 s grant, the
//   refresh comes before the grant ends and a caller reaches the account through kamailio throughout a minute;
// - a wrong password (22.2): the REGISTER is resent once with credentials; once they are refused nothing sends them
//   again, neither the challenge's resend nor the refresh when the stack's clock makes them due (kamailio counts the
//   401s it sent);
// - an INVITE through kamailio to a registered baresip gets 407, is resent with Proxy-Authorization, rings, is
//   answered and acknowledged, and is ended by a BYE of the stack, or of baresip;
// - baresip calls the registered stack through kamailio, the application answers 200 and the ACK comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "peers/baresip.h"
#include "peers/find_program.h"
#include "peers/kamailio.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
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

// The expires of the answer's first Contact, as the registrar granted it; -1 without one.
int granted_seconds(osip_message_t* answer) {
  osip_contact_t* contact = nullptr;
  osip_message_get_contact(answer, 0, &contact);
  osip_generic_param_t* expires = contact != nullptr ? find_param(&contact->gen_params, "expires") : nullptr;
  return expires != nullptr && expires->gvalue != nullptr ? atoi(expires->gvalue) : -1;
}

void keep_period_after_success(sipua_event& event) {
  if (event.type != SIPUA_REGISTRATION_SUCCESS || event.response == nullptr) return;
  sipua_reg* registration = nullptr;
  if (sipua_reg_find_id(&registration, event.rid) != 0) return;
  const int granted = granted_seconds(event.response);
  if (granted >= 0) registration->reg_period = application_period(granted);
}

// The REGISTERs and their answers as they crossed the wire, each with the stack's clock at that moment, kept while
// it lives (the stack's message hook).
class WireRegisters {
 public:
  struct Crossing {
    bool received;
    int status;   // 0 for the request
    int granted;  // of a 200, else -1
    long long at_microseconds;
  };

  WireRegisters() {
    crossings().clear();
    sipua_set_cbsip_message(keep);
  }
  ~WireRegisters() { sipua_set_cbsip_message(nullptr); }
  WireRegisters(const WireRegisters&) = delete;
  WireRegisters& operator=(const WireRegisters&) = delete;

  std::vector<Crossing> taken() const {
    std::lock_guard lock(mutex());
    return crossings();
  }

  // Checks that each 200 that a REGISTER followed granted `granted` seconds and that the next REGISTER left before
  // the grant ended; the number of such refreshes.
  int refreshes_within(int granted) const {
    const std::vector<Crossing> kept = taken();
    int refreshes = 0;
    for (auto grant = kept.begin(); grant != kept.end(); ++grant) {
      if (!grant->received || grant->status != 200) continue;
      const auto refresh = std::find_if(grant, kept.end(), [](const Crossing& c) { return !c.received; });
      if (refresh == kept.end()) break;
      ++refreshes;
      EXPECT_EQ(grant->granted, granted) << "grant " << refreshes;
      EXPECT_LT(refresh->at_microseconds - grant->at_microseconds, grant->granted * 1000000LL)
          << "refresh " << refreshes << " left after the binding lapsed";
    }
    return refreshes;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex kept;
    return kept;
  }
  static std::vector<Crossing>& crossings() {
    static std::vector<Crossing> kept;
    return kept;
  }
  static void keep(osip_message_t* message, int received) {
    const osip_cseq_t* cseq = message->cseq;
    if (cseq == nullptr || cseq->method == nullptr || std::strcmp(cseq->method, "REGISTER") != 0) return;
    const int status = MSG_IS_RESPONSE(message) ? message->status_code : 0;
    const Crossing crossing{received != 0, status, status == 200 ? granted_seconds(message) : -1,
                            sipua_now_microseconds()};
    std::lock_guard lock(mutex());
    crossings().push_back(crossing);
  }
};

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
  WireRegisters wire;
  EventDriver driver(keep_period_after_success);
  int rid = start_registration("alice", kPassword);
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_SUCCESS, kSipTimeout));
  const driven_event* challenge = driver.last(SIPUA_REGISTRATION_FAILURE);
  ASSERT_NE(challenge, nullptr);
  EXPECT_EQ(challenge->status, 401);
  EXPECT_EQ(challenge->action_result, 0);
  EXPECT_TRUE(binding_listed("alice"));

  // Granted 30 s, the period becomes 75 s: the refresh falls due after 15 s, before the binding lapses. The grant
  // and the refresh's moment are read off the wire, on the stack's clock.
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_SUCCESS, 60s, 2));
  EXPECT_EQ(wire.refreshes_within(30), 1);
  EXPECT_TRUE(binding_listed("alice"));

  locked([&] {
    osip_message_t* reg = nullptr;
    ASSERT_EQ(sipua_register_build_register(rid, 0, &reg), 0);
    ASSERT_EQ(sipua_register_send_register(rid, reg), 0);
  });
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_SUCCESS, kSipTimeout, 3));
  EXPECT_TRUE(sipua_test::eventually([&] { return !binding_listed("alice"); }));
}

// Sends a MESSAGE for alice through kamailio every half second until told to stop: the final status of each, 0 for
// none within two seconds. 404 means kamailio had no live binding for her.
std::vector<int> call_alice_until(const std::atomic<bool>& stop, uint16_t kamailio_port) {
  peers::UdpPeer caller;
  std::vector<int> statuses;
  const std::string uri = "sip:alice@127.0.0.1:" + std::to_string(kamailio_port);
  for (int n = 1; !stop; ++n) {
    const std::string number = std::to_string(n);
    caller.send_to(kamailio_port,
                   peers::sip_message({"MESSAGE " + uri + " SIP/2.0",
                                       "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(caller.port()) +
                                           ";branch=z9hG4bKcaller" + number,
                                       "Max-Forwards: 70", "From: <sip:bob@127.0.0.1>;tag=b1", "To: <" + uri + ">",
                                       "Call-ID: caller-" + number, "CSeq: 1 MESSAGE", "Content-Type: text/plain"},
                                      "hello"));
    auto answer = caller.receive_matching(2s, [&](const peers::Datagram& datagram) {
      return peers::status_code(datagram.bytes) >= 200 &&
             peers::header_value(datagram.bytes, "Call-ID") == "caller-" + number;
    });
    statuses.push_back(answer ? peers::status_code(answer->bytes) : 0);
    std::this_thread::sleep_for(500ms);
  }
  return statuses;
}

void answer_messages(sipua_event& event) {
  if (event.type != SIPUA_MESSAGE_NEW) return;
  osip_message_t* answer = nullptr;
  if (sipua_message_build_answer(event.tid, 200, &answer) == 0) sipua_message_send_answer(event.tid, 200, answer);
}

TEST_F(KamailioDigest, AShortGrantIsRefreshedBeforeItEndsAndTheAccountStaysReachable) {
  WireRegisters wire;
  EventDriver driver(answer_messages);
  start_registration("alice", kPassword);
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_SUCCESS, kSipTimeout));
  std::atomic<bool> stop{false};
  std::vector<int> statuses;
  std::atomic<bool> caller_done{false};
  std::thread caller([&] {
    statuses = call_alice_until(stop, kamailio_->port());
    caller_done = true;
  });

  // Each 200 grants 30 s; every refresh must leave before the binding it renews lapses (read off the wire, on the
  // stack's clock), for a minute.
  const auto start = std::chrono::steady_clock::now();
  for (int successes = 2; std::chrono::steady_clock::now() - start < 60s; ++successes) {
    bool refreshed = driver.run_until_type(SIPUA_REGISTRATION_SUCCESS, 60s, successes);
    EXPECT_TRUE(refreshed) << "no refresh " << successes - 1;
    if (!refreshed) break;
  }
  EXPECT_GE(wire.refreshes_within(30), 3);
  // The caller's last MESSAGE may still be on its way: its answer comes from the driver, so the driver runs on
  // until the caller is done.
  stop = true;
  while (!caller_done) driver.run_for(100ms);
  caller.join();
  EXPECT_GE(driver.count(SIPUA_REGISTRATION_SUCCESS), 4);
  ASSERT_GE(statuses.size(), 40U);
  for (size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], 200) << "call " << i + 1;
}

// The 401s kamailio sent, as its stateless-reply statistics count them.
int challenges_sent(const peers::Kamailio& kamailio) {
  const std::string stats = kamailio.rpc("sl.stats");
  const size_t at = stats.find("401:");
  return at == std::string::npos ? -1 : std::atoi(stats.c_str() + at + 4);
}

TEST_F(KamailioDigest, ARefusedPasswordIsNotSentAgainNotEvenWhenTheTimersComeDue) {
  EventDriver driver;
  start_registration("carol", "not-carols-password");
  ASSERT_TRUE(driver.run_until_type(SIPUA_REGISTRATION_FAILURE, kSipTimeout, 2));
  driver.run_for(1s);
  EXPECT_EQ(driver.count(SIPUA_REGISTRATION_FAILURE), 2);
  EXPECT_EQ(driver.count(SIPUA_REGISTRATION_SUCCESS), 0);
  EXPECT_EQ(driver.last(SIPUA_REGISTRATION_FAILURE)->action_result, SIPUA_UNDEFINED_ERROR);

  // On the stack's clock: 30 s on, the challenged resend would be due; 121 s on, the refresh of a registration
  // without a 200.
  for (const int seconds : {30, 91}) {
    sipua_clock_advance(seconds);
    locked([] { sipua_automatic_action(); });
    driver.run_for(1s);
  }
  sipua_clock_reset();
  EXPECT_EQ(driver.count(SIPUA_REGISTRATION_FAILURE), 2);
  EXPECT_EQ(challenges_sent(*kamailio_), 2) << kamailio_->rpc("sl.stats");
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
