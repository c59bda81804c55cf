// The stack's indexes over its calls, with many calls from loopback peers coming and going: the id pass, the call
// dialogs by Call-ID and the schedule of kept 200 OK answers.
//
// Scenarios (RFC 3261):
// - calls that arrive while others end are numbered in turn from one counter, each call before its dialog, and an
//   ended dialog's id is found no more;
// - an in-dialog request finds its own call among many by Call-ID and tags (12.2.2); once the call ended with BYE or
//   its record was released, a request with its Call-ID matches nothing and gets 481 (12.2.2), and a new INVITE with
//   it makes a new call;
// - the 200 that gets no ACK is resent at its due times (13.3.1.4) while other calls are answered, acknowledged and
//   ended around it, whose 200s are never resent; the pass after the ninth resend ends the call with BYE.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "auth/authorization.h"
#include "call/call.h"
#include "caller_peer.h"
#include "core/clock.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "release/release.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

struct answered_call {
  std::string call_id;
  int cid = 0;
  int did = 0;
  std::string to_tag;
};

bool is_request(const std::string& message, const std::string& method) {
  return peers::first_line(message).starts_with(method + " ");
}

class CallIndexes : public sipua_test::StackFixture {
 protected:
  void TearDown() override {
    StackFixture::TearDown();
    sipua_clock_reset();
  }

  // Takes events until one more of the type has come than `seen`; the newest of them.
  std::optional<sipua_test::seen_event> next_event(int type, int seen) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (events.count(type) <= seen && std::chrono::steady_clock::now() < deadline) events.settle(20ms);
    if (events.count(type) <= seen) return std::nullopt;
    return *events.last(type);
  }

  // The listed call of the peer's INVITE with this Call-ID, or null.
  static sipua_call* call_with_id(const std::string& call_id) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
    for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
      if (call->inc_tr != nullptr && call->inc_tr->orig_request != nullptr &&
          call_id_text(call->inc_tr->orig_request) == call_id)
        return call;
    }
    return nullptr;
  }

  // An INVITE from the peer answered with 200 as the application would, acknowledged when asked. The records are read
  // directly and no event is taken: a consumer's wait would run the resend check on its own.
  answered_call answer_call(sipua_test::CallerPeer& peer, const std::string& call_id, bool acknowledge) {
    answered_call answered{.call_id = call_id};
    EXPECT_TRUE(peer.send({.method = "INVITE", .call_id = call_id, .branch = call_id + "INVITE1"}));
    int tid = 0;
    EXPECT_TRUE(sipua_test::eventually([&] {
      locked([&] {
        sipua_call* call = call_with_id(call_id);
        if (call == nullptr || call->dialogs == nullptr || call->dialogs->did <= 0) return;
        answered.cid = call->cid;
        answered.did = call->dialogs->did;
        tid = call->inc_tr->transactionid;
      });
      return tid != 0;
    }));
    locked([&] {
      osip_message_t* ok = nullptr;
      ASSERT_EQ(sipua_call_build_answer(tid, 200, &ok), 0);
      ASSERT_EQ(sipua_call_send_answer(tid, 200, ok), 0);
    });
    std::optional<std::string> ok = peer.answer_with(200, call_id, "INVITE");
    EXPECT_TRUE(ok.has_value()) << call_id;
    if (ok) answered.to_tag = sipua_test::CallerPeer::to_tag(*ok);
    if (!acknowledge) return answered;
    EXPECT_TRUE(
        peer.send({.method = "ACK", .call_id = call_id, .to_tag = answered.to_tag, .branch = call_id + "ACK1"}));
    EXPECT_TRUE(sipua_test::eventually([&] {
      bool acknowledged = false;
      locked([&] {
        sipua_call* call = call_with_id(call_id);
        acknowledged = call != nullptr && call->dialogs->kept_200ok == nullptr;
      });
      return acknowledged;
    })) << call_id;
    return answered;
  }

  // The final status the stack answers a request in the call's dialog with; 0 when none came.
  int answer_to(sipua_test::CallerPeer& peer, const answered_call& call, const std::string& method, int cseq) {
    EXPECT_TRUE(peer.send({.method = method,
                           .call_id = call.call_id,
                           .cseq = cseq,
                           .to_tag = call.to_tag,
                           .branch = call.call_id + method + std::to_string(cseq)}));
    const std::string cseq_line = std::to_string(cseq) + " " + method;
    auto answer = peer.udp().receive_matching(3s, [&](const peers::Datagram& datagram) {
      return peers::status_code(datagram.bytes) >= 200 &&
             peers::header_value(datagram.bytes, "Call-ID") == call.call_id &&
             peers::header_value(datagram.bytes, "CSeq") == cseq_line;
    });
    return answer ? peers::status_code(answer->bytes) : 0;
  }

  void release_record(int cid) {
    locked([&] {
      sipua_call* call = nullptr;
      ASSERT_EQ(sipua_call_find(cid, &call), 0);
      __sipua_release_call(call, nullptr);
    });
  }

  sipua_test::EventLog events;
};

TEST_F(CallIndexes, CallsComingAndGoingAreNumberedInTurnAndFindTheirOwnDialog) {
  sipua_test::CallerPeer peer(stack_port());
  std::vector<answered_call> calls;
  std::vector<answered_call> ended;
  int last_did = 0;
  for (int number = 0; number < 40; ++number) {
    calls.push_back(answer_call(peer, "call-" + std::to_string(number), true));
    const answered_call& newest = calls.back();
    SCOPED_TRACE(newest.call_id);
    // The call is numbered before its dialog, and each new record takes the counter's next value.
    EXPECT_EQ(newest.did, newest.cid + 1);
    if (last_did != 0) EXPECT_EQ(newest.cid, last_did + 1);
    last_did = newest.did;
    if (number % 3 == 2) {
      answered_call leaving = calls[calls.size() - 2];
      EXPECT_EQ(answer_to(peer, leaving, "BYE", 2), 200);
      ended.push_back(leaving);
      calls.erase(calls.end() - 2);
    }
  }

  // The events of the BYEs go first: each INFO's event is then the newest of its type.
  events.settle();
  for (const answered_call& call : calls) {
    SCOPED_TRACE(call.call_id);
    int messages = events.count(SIPUA_CALL_MESSAGE_NEW);
    EXPECT_TRUE(peer.send({.method = "INFO",
                           .call_id = call.call_id,
                           .cseq = 3,
                           .to_tag = call.to_tag,
                           .branch = call.call_id + "INFO3"}));
    std::optional<sipua_test::seen_event> info = next_event(SIPUA_CALL_MESSAGE_NEW, messages);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->request_method, "INFO");
    EXPECT_EQ(info->cid, call.cid);
    EXPECT_EQ(info->did, call.did);
  }
  for (const answered_call& call : ended) {
    SCOPED_TRACE(call.call_id);
    EXPECT_EQ(answer_to(peer, call, "INFO", 3), 481);
    locked([&] {
      sipua_call* found = nullptr;
      sipua_dialog* dialog = nullptr;
      EXPECT_EQ(sipua_call_dialog_find(call.did, &found, &dialog), SIPUA_NOTFOUND);
    });
  }
}

TEST_F(CallIndexes, AReleasedCallsCallIdMatchesNothingAndMayStartANewCall) {
  sipua_test::CallerPeer peer(stack_port());
  // Released after its BYE, and released while its dialog was still open.
  for (const bool bye_first : {true, false}) {
    const std::string call_id = std::string("released-") + (bye_first ? "after-bye" : "while-open");
    SCOPED_TRACE(call_id);
    answered_call before = answer_call(peer, "before-" + call_id, true);
    answered_call call = answer_call(peer, call_id, true);
    answered_call after = answer_call(peer, "after-" + call_id, true);
    if (bye_first) EXPECT_EQ(answer_to(peer, call, "BYE", 2), 200);
    release_record(call.cid);

    EXPECT_EQ(answer_to(peer, call, "INFO", 3), 481);
    EXPECT_EQ(answer_to(peer, call, "BYE", 4), 481);
    // The calls beside it still find their dialogs.
    EXPECT_EQ(answer_to(peer, before, "BYE", 2), 200);
    EXPECT_EQ(answer_to(peer, after, "BYE", 2), 200);

    answered_call again = answer_call(peer, call_id, true);
    EXPECT_GT(again.cid, after.did);
    EXPECT_EQ(answer_to(peer, again, "BYE", 2), 200);
  }
}

TEST_F(CallIndexes, AnUnacknowledged200IsResentAtItsDueTimesWhileOtherCallsComeAndGo) {
  sipua_test::CallerPeer lonely(stack_port());
  sipua_test::CallerPeer others(stack_port());
  answered_call unacknowledged = answer_call(lonely, "no-ack", false);

  // The resend check runs once per step, as a consumer's wait would run it; the stack clock moves a second a step,
  // and real time moves it further.
  std::vector<time_t> resent_at;
  std::vector<int> resent_in_step;
  int drop_in_step = 0;
  time_t longest_step = 0;
  time_t previous_check = sipua_now_seconds();
  std::vector<answered_call> up;
  for (int step = 1; step <= 45 && drop_in_step == 0; ++step) {
    up.push_back(answer_call(others, "other-" + std::to_string(step), true));
    if (up.size() > 2) {
      EXPECT_EQ(answer_to(others, up.front(), "BYE", 2), 200);
      up.erase(up.begin());
    }
    sipua_clock_advance(1);
    time_t now = 0;
    locked([&] {
      now = sipua_now_seconds();
      sipua_retransmit_lost200ok();
    });
    if (trace.count("sipua: no ACK received during 20s: dropping call\n") > 0) drop_in_step = step;
    longest_step = std::max(longest_step, now - previous_check);
    previous_check = now;
    for (const peers::Datagram& datagram : lonely.udp().receive_all(30ms)) {
      if (peers::status_code(datagram.bytes) != 200) continue;
      resent_at.push_back(now);
      resent_in_step.push_back(step);
    }
    for (const peers::Datagram& datagram : others.udp().receive_all(0ms))
      EXPECT_NE(peers::status_code(datagram.bytes), 200) << "an acknowledged 200 was resent";
  }

  ASSERT_EQ(resent_at.size(), 9u);
  // Each resend comes at the first check after its time: the interval (1, 2, then 4 s) has passed, and at most
  // one step's worth more.
  const time_t intervals[] = {1, 2, 4, 4, 4, 4, 4, 4};
  for (size_t i = 0; i + 1 < resent_at.size(); ++i) {
    SCOPED_TRACE("gap " + std::to_string(i));
    EXPECT_GT(resent_at[i + 1] - resent_at[i], intervals[i]);
    EXPECT_LE(resent_at[i + 1] - resent_at[i], intervals[i] + longest_step);
  }
  EXPECT_EQ(drop_in_step, resent_in_step.back() + 1);
  EXPECT_EQ(trace.count("sipua: no ACK received during 20s: dropping call\n"), 1);
  auto bye = lonely.udp().receive_matching(
      3s, [](const peers::Datagram& datagram) { return is_request(datagram.bytes, "BYE"); });
  ASSERT_TRUE(bye.has_value());
  EXPECT_EQ(peers::header_value(bye->bytes, "Call-ID"), unacknowledged.call_id);
}

}  // namespace
}  // namespace sipua
