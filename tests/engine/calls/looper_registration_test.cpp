// The SIP event thread and registrations, against a real kamailio and a scripted registrar on loopback.
//
// Scenarios (RFC 3261 10.2.8, 10.3, 22.2, 22.3):
// - a REGISTER challenged with 401 and an INVITE challenged with 407: the main thread is asked for the account's
//   credentials, [From user, From host, realm], before the stack retries, and the challenge itself is not handed over;
// - a 200 to an un-REGISTER (Expires 0) reaches the main thread as type 4, after the stack removed the registration;
// - a 423 with Min-Expires 1800 to a REGISTER of 600: a REGISTER with 1800 goes out at once without a hand-over, and
//   the refreshes carry 1800;
// - a 423 whose Min-Expires is "abc", 0, missing, or not above the expiry sent: no new REGISTER, and the 423 is
//   handed over as a registration failure.
#include <gtest/gtest.h>

#include <string>

#include "peers/kamailio.h"
#include "peers/udp_peer.h"
#include "register/registration.h"
#include "support/looper_fixture.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;
using sipua::SIPUA_REGISTRATION_FAILURE;
using sipua::SIPUA_REGISTRATION_SUCCESS;

constexpr const char* kRealm = "tavrinolex.test";
constexpr const char* kPassword = "open sesame: 42";

class LooperRegistration : public LooperFixture {
 protected:
  // The rid, with the REGISTER on its way.
  int register_user(const std::string& registrar, const std::string& user, int expires) {
    int rid = 0;
    locked([&] {
      osip_message_t* reg = nullptr;
      const std::string from = "<sip:" + user + "@127.0.0.1>";
      rid = sipua::sipua_register_build_initial_register(from.c_str(), registrar.c_str(), nullptr, expires, &reg);
      ASSERT_GT(rid, 0);
      ASSERT_EQ(sipua::sipua_register_send_register(rid, reg), 0);
    });
    return rid;
  }

  static std::string registrar_at(uint16_t port) { return "sip:127.0.0.1:" + std::to_string(port); }

  // The Expires header of every REGISTER sent, in order.
  static std::vector<std::string> sent_register_expires(const std::vector<looper_step>& all) {
    std::vector<std::string> expires;
    for (const looper_step& step : all) {
      if (step.kind != looper_step::kSent || step.method != "REGISTER") continue;
      expires.push_back(peers::header_value(step.text, "Expires").value_or(""));
    }
    return expires;
  }
};

struct challenge_case {
  const char* name;
  bool call;         // an INVITE through the proxy, else a REGISTER
  int final_type;    // what the main thread hears after the retry
  int final_status;  // and its status
};

class ChallengeAnswered : public LooperRegistration, public testing::WithParamInterface<challenge_case> {};

TEST_P(ChallengeAnswered, AsksTheMainThreadForCredentialsBeforeTheRetry) {
  const challenge_case& example = GetParam();
  peers::KamailioOptions options;
  options.accounts = {{"alice", kPassword}};
  options.digest_realm = kRealm;
  auto kamailio = peers::Kamailio::start(options);
  ASSERT_NE(kamailio, nullptr);
  manager.password = kPassword;
  start_phone();
  const std::string server = registrar_at(kamailio->port());
  if (example.call) {
    locked([&] {
      osip_message_t* invite = nullptr;
      const std::string to = "<sip:bob@127.0.0.1:" + std::to_string(kamailio->port()) + ">";
      ASSERT_EQ(sipua::sipua_call_build_initial_invite(&invite, to.c_str(), "<sip:alice@127.0.0.1>", nullptr, "call"),
                0);
      ASSERT_GT(sipua::sipua_call_send_initial_invite(invite), 0);
    });
  } else {
    register_user(server, "alice", 600);
  }
  ASSERT_TRUE(run_until([&](const auto& all) { return first_handed(all, example.final_type) != nullptr; }));
  const auto all = steps();
  EXPECT_EQ(first_handed(all, example.final_type)->status, example.final_status);
  const std::string method = example.call ? "INVITE" : "REGISTER";
  const looper_step* auth = nullptr;
  int requests_before_auth = 0;
  for (const looper_step& step : all) {
    if (step.kind == looper_step::kAuthInfo && auth == nullptr) auth = &step;
    if (step.kind == looper_step::kSent && step.method == method && auth == nullptr) ++requests_before_auth;
  }
  ASSERT_NE(auth, nullptr);
  EXPECT_TRUE(auth->on_main_thread);
  EXPECT_EQ(auth->info, (std::vector<std::string>{"alice", "127.0.0.1", kRealm}));
  // Only the challenged request went out before the credentials came; the retry after them.
  EXPECT_EQ(requests_before_auth, 1);
  EXPECT_EQ(count(all, looper_step::kHandedOver, SIPUA_REGISTRATION_FAILURE), 0);
  for (const looper_step& step : all) {
    if (step.kind == looper_step::kHandedOver) EXPECT_NE(step.status, example.call ? 407 : 401);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChallengeAnswered,
    testing::Values(challenge_case{"Register401", false, SIPUA_REGISTRATION_SUCCESS, 200},
                    // bob is registered nowhere: the authenticated INVITE gets 404, which the main thread must hear.
                    challenge_case{"Invite407", true, sipua::SIPUA_CALL_REQUESTFAILURE, 404}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LooperRegistration, UnregisterIsHandedOverAsTerminatedAfterTheStackRemovedIt) {
  auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  start_phone();
  bool registration_left_when_told = true;
  manager.on_event = [&](sipua::sipua_event& event) {
    if (event.type != sipua::SIPUA_REGISTRATION_TERMINATED) return;
    sipua::sipua_reg* registration = nullptr;
    locked([&] { registration_left_when_told = sipua::sipua_reg_find_id(&registration, event.rid) == 0; });
  };
  const int rid = register_user(registrar_at(kamailio->port()), "alice", 600);
  ASSERT_TRUE(run_until([](const auto& all) { return first_handed(all, SIPUA_REGISTRATION_SUCCESS) != nullptr; }));
  locked([&] {
    osip_message_t* reg = nullptr;
    ASSERT_EQ(sipua::sipua_register_build_register(rid, 0, &reg), 0);
    ASSERT_EQ(sipua::sipua_register_send_register(rid, reg), 0);
  });
  ASSERT_TRUE(
      run_until([](const auto& all) { return first_handed(all, sipua::SIPUA_REGISTRATION_TERMINATED) != nullptr; }));
  const auto all = steps();
  const looper_step* terminated = first_handed(all, sipua::SIPUA_REGISTRATION_TERMINATED);
  EXPECT_EQ(terminated->rid, rid);
  EXPECT_EQ(terminated->status, 200);
  EXPECT_FALSE(registration_left_when_told);
  EXPECT_EQ(count(steps(), looper_step::kHandedOver, SIPUA_REGISTRATION_SUCCESS), 1);
}

TEST_F(LooperRegistration, IntervalTooBriefRegistersAgainWithMinExpiresAndRefreshesWithIt) {
  peers::KamailioOptions options;
  options.min_expires = 1800;
  auto kamailio = peers::Kamailio::start(options);
  ASSERT_NE(kamailio, nullptr);
  start_phone();
  const int rid = register_user(registrar_at(kamailio->port()), "alice", 600);
  ASSERT_TRUE(run_until([](const auto& all) { return first_handed(all, SIPUA_REGISTRATION_SUCCESS) != nullptr; }));
  EXPECT_EQ(sent_register_expires(steps()), (std::vector<std::string>{"600", "1800"}));
  EXPECT_EQ(count(steps(), looper_step::kHandedOver, SIPUA_REGISTRATION_FAILURE), 0);
  // Make the refresh due now rather than in half an hour: the event thread, waiting for the refresh it knew of,
  // wakes for the new one.
  locked([&] { ASSERT_EQ(sipua::sipua_reg_set_period(rid, 61), 0); });
  ASSERT_TRUE(run_until(
      [](const auto& all) { return count(all, looper_step::kHandedOver, SIPUA_REGISTRATION_SUCCESS) >= 2; }, 10s));
  const auto expires = sent_register_expires(steps());
  ASSERT_EQ(expires.size(), 3u);
  EXPECT_EQ(expires[2], "1800");
}

struct min_expires_case {
  const char* name;
  const char* header;  // the Min-Expires line of the 423, empty for none
};

class UnusableMinExpires : public LooperRegistration, public testing::WithParamInterface<min_expires_case> {};

TEST_P(UnusableMinExpires, IsHandedOverAsAFailureWithoutANewRegister) {
  peers::UdpPeer registrar;
  start_phone();
  register_user(registrar_at(registrar.port()), "alice", 600);
  const auto request = registrar.receive_matching(
      3s, [](const peers::Datagram& datagram) { return peers::first_line(datagram.bytes).starts_with("REGISTER "); });
  ASSERT_TRUE(request.has_value());
  const auto copy = [&](const char* name) {
    return std::string(name) + ": " + *peers::header_value(request->bytes, name);
  };
  std::string answer = "SIP/2.0 423 Interval Too Brief\r\n" + copy("Via") + "\r\n" + copy("From") + "\r\n" +
                       copy("To") + ";tag=r423\r\n" + copy("Call-ID") + "\r\n" + copy("CSeq") + "\r\n";
  if (*GetParam().header != '\0') answer += std::string(GetParam().header) + "\r\n";
  answer += "Content-Length: 0\r\n\r\n";
  ASSERT_TRUE(registrar.send_to(request->from_port, answer));
  ASSERT_TRUE(run_until([](const auto& all) { return first_handed(all, SIPUA_REGISTRATION_FAILURE) != nullptr; }));
  EXPECT_EQ(first_handed(steps(), SIPUA_REGISTRATION_FAILURE)->status, 423);
  const auto again = registrar.receive_matching(1500ms, [](const peers::Datagram& datagram) {
    return peers::first_line(datagram.bytes).starts_with("REGISTER ");
  });
  EXPECT_FALSE(again.has_value()) << again->bytes;
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableMinExpires,
                         testing::Values(min_expires_case{"NotANumber", "Min-Expires: abc"},
                                         min_expires_case{"Zero", "Min-Expires: 0"}, min_expires_case{"Missing", ""},
                                         min_expires_case{"NotAboveTheExpirySent", "Min-Expires: 600"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace calls_test
