// Registrations at the stack's API against a scripted loopback registrar, with the stack's test clock.
//
// Scenarios (RFC 3261 section 10.2):
// - the period clamps: 30 becomes 100 and 7200 stays at creation, a later build clamps 7200 to 3600 and 30 to 100;
// - a new registration of the same AOR at the same registrar replaces the old one (its id is then unknown);
// - while a REGISTER is in flight the next build gives -3, and an un-REGISTER then changes nothing;
// - refresh timing: period 3600 refreshes at 901 s, 300 at 241 s, and after a 403 at 121 s; the refresh keeps
//   the Call-ID (10.2.4), raises the CSeq by one and takes a new branch (8.1.1.7), and carries the registration's
//   Expires override;
// - removing a registration frees it with its override;
// - a refresh period written by the application moves the next refresh; the write names a live registration only.
#include "register/registration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/clock.h"
#include "core/sipua_internal.h"
#include "peers/udp_peer.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAor = "<sip:alice@127.0.0.1>";

std::string expires_of(osip_message_t* message) {
  osip_header_t* expires = nullptr;
  osip_message_get_expires(message, 0, &expires);
  return expires != nullptr && expires->hvalue != nullptr ? expires->hvalue : "";
}

std::string branch_of(const std::string& request) {
  std::string via = peers::header_value(request, "Via").value_or("");
  return via.substr(via.find("branch=") + 7);
}

class Registrations : public sipua_test::StackFixture {
 protected:
  void TearDown() override {
    StackFixture::TearDown();
    sipua_clock_reset();
  }

  std::string registrar() const { return "sip:127.0.0.1:" + std::to_string(registrar_.port()); }

  // Creates the registration and sends its first REGISTER; the REGISTER as the registrar got it.
  std::string register_with(int period, int& rid) {
    locked([&] {
      osip_message_t* reg = nullptr;
      rid = sipua_register_build_initial_register(kAor, registrar().c_str(), nullptr, period, &reg);
      ASSERT_GT(rid, 0);
      ASSERT_EQ(sipua_register_send_register(rid, reg), 0);
    });
    // Keep-alives and retransmissions of an earlier registration's REGISTERs are passed over.
    auto request = registrar_.receive_matching(2s, [&](const peers::Datagram& datagram) {
      return peers::first_line(datagram.bytes).starts_with("REGISTER ") &&
             peers::header_value(datagram.bytes, "Call-ID") != last_call_id_;
    });
    if (!request) return "";
    last_call_id_ = peers::header_value(request->bytes, "Call-ID").value_or("");
    return request->bytes;
  }

  void answer(const std::string& request, int status, int expires) {
    std::string text = "SIP/2.0 " + std::to_string(status) +
                       " Answer\r\nVia: " + peers::header_value(request, "Via").value_or("") +
                       "\r\nFrom: " + peers::header_value(request, "From").value_or("") +
                       "\r\nTo: " + peers::header_value(request, "To").value_or("") +
                       ";tag=reg1\r\nCall-ID: " + peers::header_value(request, "Call-ID").value_or("") +
                       "\r\nCSeq: " + peers::header_value(request, "CSeq").value_or("") +
                       "\r\nExpires: " + std::to_string(expires) + "\r\nContent-Length: 0\r\n\r\n";
    registrar_.send_to(static_cast<uint16_t>(stack_port()), text);
  }

  bool answered(int rid) {
    bool done = false;
    locked([&] {
      sipua_reg* registration = sipua_reg_find(rid);
      done = registration != nullptr && registration->last_tr != nullptr &&
             registration->last_tr->last_response != nullptr;
    });
    return done;
  }

  // Moves the clock to a tenth of a second into the whole second `seconds` after the REGISTER's transaction was
  // made, runs the refresh, and returns what the registrar got. The refresh reads whole seconds, so a clock moved by
  // a plain offset would cross into the next second whenever the real clock does. `wait` bounds the look for the
  // REGISTER: short where none may come, long where one must, as the worker sends it on a loaded machine.
  // Retransmissions of an earlier registration's refresh, which go on after its registration is removed, are
  // passed over.
  std::string refresh_at(int rid, int seconds, std::chrono::milliseconds wait = 2s) {
    locked([&] {
      time_t born = sipua_reg_find(rid)->last_tr->birth_time;
      timeval now = sipua_now();
      long long target = (born + seconds) * 1000000LL + 100000;
      long long offset = target - (now.tv_sec * 1000000LL + now.tv_usec);
      sipua_clock_advance(static_cast<int>(offset / 1000000), static_cast<int>(offset % 1000000));
      wait_before_refresh_ms_ = sipua_automatic_refresh_wait_ms();
      sipua_automatic_refresh();
    });
    auto request = registrar_.receive_matching(wait, [&](const peers::Datagram& datagram) {
      return peers::first_line(datagram.bytes).starts_with("REGISTER ") &&
             peers::header_value(datagram.bytes, "Call-ID") == last_call_id_;
    });
    return request ? request->bytes : "";
  }

  peers::UdpPeer registrar_;
  std::string last_call_id_;
  // What the event consumer would wait for, read just before the last refresh_at ran the refresh.
  long long wait_before_refresh_ms_ = -2;
};

TEST_F(Registrations, PeriodsAreClampedAtCreationAndAtEachBuild) {
  struct clamp_case {
    int created;
    int rebuilt;
    const char* first_expires;
    const char* next_expires;
  };
  const clamp_case cases[] = {{.created = 30, .rebuilt = 7200, .first_expires = "100", .next_expires = "3600"},
                              {.created = 7200, .rebuilt = 30, .first_expires = "7200", .next_expires = "100"},
                              {.created = 0, .rebuilt = 0, .first_expires = "0", .next_expires = "0"}};
  for (const clamp_case& c : cases) {
    locked([&] {
      osip_message_t* reg = nullptr;
      int rid = sipua_register_build_initial_register(kAor, registrar().c_str(), nullptr, c.created, &reg);
      ASSERT_GT(rid, 0);
      sipua_test::parsed_message first(reg);
      EXPECT_EQ(expires_of(first.get()), c.first_expires);
      ASSERT_EQ(sipua_register_build_register(rid, c.rebuilt, &reg), 0);
      sipua_test::parsed_message next(reg);
      EXPECT_EQ(expires_of(next.get()), c.next_expires);
    });
  }
}

TEST_F(Registrations, TheSameAorAndRegistrarIsReplacedByANewRegistration) {
  locked([&] {
    osip_message_t* reg = nullptr;
    int first = sipua_register_build_initial_register(kAor, registrar().c_str(), nullptr, 600, &reg);
    osip_message_free(reg);
    int second = sipua_register_build_initial_register(kAor, registrar().c_str(), nullptr, 600, &reg);
    osip_message_free(reg);
    EXPECT_NE(first, second);
    sipua_reg* found = nullptr;
    EXPECT_EQ(sipua_reg_find_id(&found, first), SIPUA_NOTFOUND);
    EXPECT_EQ(sipua_reg_find_id(&found, second), 0);
    EXPECT_EQ(sipua_register_remove(second), 0);
    EXPECT_EQ(sipua_register_remove(second), SIPUA_NOTFOUND);
  });
}

TEST_F(Registrations, WhileARegisterIsInFlightAnUnregisterChangesNothing) {
  int rid = 0;
  std::string request = register_with(600, rid);
  ASSERT_FALSE(request.empty());
  locked([&] {
    osip_message_t* reg = nullptr;
    EXPECT_EQ(sipua_register_build_register(rid, 0, &reg), SIPUA_WRONG_STATE);
    EXPECT_EQ(reg, nullptr);
    EXPECT_EQ(sipua_reg_find(rid)->reg_period, 600);
    EXPECT_EQ(sipua_register_send_register(rid, nullptr), SIPUA_WRONG_STATE);
  });
  answer(request, 200, 600);
  ASSERT_TRUE(sipua_test::eventually([&] { return answered(rid); }));
  locked([&] {
    osip_message_t* reg = nullptr;
    EXPECT_EQ(sipua_register_build_register(rid, 0, &reg), 0);
    EXPECT_EQ(expires_of(reg), "0");
    EXPECT_EQ(sipua_register_send_register(rid, reg), 0);
  });
}

TEST_F(Registrations, RefreshesFallDueByPeriodAndByTheLastAnswerAndTheConsumersWaitEndsThen) {
  struct refresh_case {
    int period;
    int status;
    int due_at;
  };
  const refresh_case cases[] = {{.period = 3600, .status = 200, .due_at = 901},
                                {.period = 300, .status = 200, .due_at = 241},
                                {.period = 3600, .status = 403, .due_at = 121}};
  for (const refresh_case& c : cases) {
    SCOPED_TRACE("period " + std::to_string(c.period) + ", answer " + std::to_string(c.status));
    int rid = 0;
    std::string first = register_with(c.period, rid);
    ASSERT_FALSE(first.empty());
    answer(first, c.status, c.period);
    ASSERT_TRUE(sipua_test::eventually([&] { return answered(rid); }));
    locked([&] { ASSERT_EQ(sipua_set_min_expire_for(rid, 120), 0); });

    EXPECT_EQ(refresh_at(rid, c.due_at - 1, 300ms), "");
    // The event consumer's wait ends as the refresh falls due: at most 0.9 s on from a tenth into the second before,
    // less whatever the real clock moved on meanwhile (within the tenth that refresh_at relies on too).
    EXPECT_GT(wait_before_refresh_ms_, 0);
    EXPECT_LE(wait_before_refresh_ms_, 900);
    std::string refresh = refresh_at(rid, c.due_at);
    EXPECT_EQ(wait_before_refresh_ms_, 0);
    ASSERT_FALSE(refresh.empty());
    EXPECT_EQ(peers::header_value(refresh, "Call-ID"), peers::header_value(first, "Call-ID"));
    int first_cseq = std::stoi(peers::header_value(first, "CSeq").value_or("0"));
    EXPECT_EQ(peers::header_value(refresh, "CSeq"), std::to_string(first_cseq + 1) + " REGISTER");
    EXPECT_NE(branch_of(refresh), branch_of(first));
    EXPECT_EQ(peers::header_value(refresh, "Expires"), "120");
    locked([&] {
      EXPECT_EQ(sipua_register_remove(rid), 0);
      EXPECT_EQ(_sipua_min_expire_for(rid), 0);
      EXPECT_EQ(sipua_automatic_refresh_wait_ms(), -1) << "nothing left to refresh";
    });
    sipua_clock_reset();
  }
}

TEST_F(Registrations, AWrittenRefreshPeriodMovesTheNextRefresh) {
  int rid = 0;
  std::string first = register_with(3600, rid);
  ASSERT_FALSE(first.empty());
  answer(first, 200, 3600);
  ASSERT_TRUE(sipua_test::eventually([&] { return answered(rid); }));
  locked([&] { ASSERT_EQ(sipua_reg_set_period(rid, 300), 0); });

  EXPECT_EQ(refresh_at(rid, 240, 300ms), "");
  EXPECT_FALSE(refresh_at(rid, 241).empty());
}

TEST_F(Registrations, APeriodWriteNamesALiveRegistration) {
  locked([&] {
    EXPECT_EQ(sipua_reg_set_period(0, 300), SIPUA_BADPARAMETER);
    EXPECT_EQ(sipua_reg_set_period(-1, 300), SIPUA_BADPARAMETER);
    EXPECT_EQ(sipua_reg_set_period(4711, 300), SIPUA_NOTFOUND);
  });
}

}  // namespace
}  // namespace sipua
