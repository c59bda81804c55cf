// Requests that belong to no dialog, sent by SIPp (stray_requests.xml) around a call it makes to the running stack.
//
// Scenarios (RFC 3261 12.2.2, 15.1.2):
// - a BYE and an INFO outside every dialog get 481 from the stack, and the application hears nothing of them;
// - during the answered call, a BYE whose To tag is not the stack's gets 481, the application hears nothing of it, and
//   the call stays up: the stack still sends an INFO in it, and the call's own BYE then gets 200 and closes it.
//
// | request                      | answer on the wire | event            |
// |------------------------------|--------------------|------------------|
// | BYE, CSeq 1, no dialog       | 481                | none             |
// | INFO, CSeq 2, no dialog      | 481                | none             |
// | INVITE, CSeq 3               | 200 (the test's)   | CALL_INVITE      |
// | BYE, CSeq 4, wrong To tag    | 481                | none             |
// | BYE, CSeq 5, the call's tags | 200                | CALL_MESSAGE_NEW, CALL_CLOSED |
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_log.h"
#include "peers/free_port.h"
#include "peers/peer_start.h"
#include "peers/process.h"
#include "peers/sip_text.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "sipua/sipua.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::eventually;

struct wire_message {
  bool received;
  std::string text;
};

std::mutex wire_lock;
std::vector<wire_message> wire;

void keep_wire(osip_message_t* message, int received) {
  char* text = nullptr;
  size_t length = 0;
  if (osip_message_to_str(message, &text, &length) != 0) return;
  std::lock_guard<std::mutex> hold(wire_lock);
  wire.push_back({received != 0, std::string(text, length)});
  osip_free(text);
}

class StrayRequests : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    {
      std::lock_guard<std::mutex> hold(wire_lock);
      wire.clear();
    }
    sipua_set_cbsip_message(keep_wire);
  }

  void TearDown() override {
    if (sipp) sipp->stop();
    sipua_set_cbsip_message(nullptr);
    StackFixture::TearDown();
  }

  bool received_any() {
    std::lock_guard<std::mutex> hold(wire_lock);
    for (const wire_message& message : wire)
      if (message.received) return true;
    return false;
  }

  // The statuses the stack sent in answer to the CSeq ("4 BYE"), retransmissions included.
  std::vector<int> answers_to(const std::string& cseq) {
    std::lock_guard<std::mutex> hold(wire_lock);
    std::vector<int> statuses;
    for (const wire_message& message : wire) {
      if (message.received || peers::header_value(message.text, "CSeq") != cseq) continue;
      int status = peers::status_code(message.text);
      if (status > 0 && (statuses.empty() || statuses.back() != status)) statuses.push_back(status);
    }
    return statuses;
  }

  // SIPp calls the stack from a port picked just before; another process may take it first, and SIPp then exits
  // without sending anything, so it is started again on a fresh port.
  void start_sipp() {
    for (int attempt = 0; attempt < peers::kPeerStartAttempts; ++attempt) {
      sipp_log = dir.path() / ("sipp-" + std::to_string(attempt) + ".log");
      sipp = std::make_unique<peers::Process>(
          std::vector<std::string>{"sipp", "-sf", std::string(TVX_SIPUA_SCENARIOS) + "/stray_requests.xml", "-i",
                                   "127.0.0.1", "-p", std::to_string(peers::free_udp_port()), "-s", "tvx", "-m", "1",
                                   "-nostdin", "-timeout", "60s", "-timeout_error",
                                   "127.0.0.1:" + std::to_string(stack_port())},
          sipp_log);
      ASSERT_TRUE(eventually([&] { return received_any() || !sipp->running(); }));
      if (received_any() || peers::read_text_file(sipp_log).find("Unable to bind") == std::string::npos) return;
      sipp->stop();
    }
    FAIL() << "SIPp found no free port";
  }

  std::string sipp_says() { return peers::read_text_file(sipp_log); }

  peers::TempDir dir{"tvx-stray-sipp-"};
  std::filesystem::path sipp_log;
  std::unique_ptr<peers::Process> sipp;
  sipua_test::EventLog events;
};

TEST_F(StrayRequests, AreAnswered481WithoutAnEventAndLeaveTheCallUp) {
  ASSERT_NO_FATAL_FAILURE(start_sipp());
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_INVITE, 10s)) << sipp_says();
  const sipua_test::seen_event invite = *events.first(SIPUA_CALL_INVITE);
  locked([&] {
    osip_message_t* answer = nullptr;
    ASSERT_EQ(sipua_call_build_answer(invite.tid, 200, &answer), 0);
    EXPECT_EQ(sipua_call_send_answer(invite.tid, 200, answer), 0);
  });
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_ACK, 10s)) << sipp_says();

  ASSERT_TRUE(eventually([&] { return answers_to("4 BYE") == std::vector<int>{481}; })) << sipp_says();
  locked([&] {
    osip_message_t* info = nullptr;
    ASSERT_EQ(sipua_call_build_info(invite.did, &info), 0);
    EXPECT_EQ(sipua_call_send_request(invite.did, info), 0);
  });
  ASSERT_TRUE(events.wait_for(SIPUA_CALL_CLOSED, 10s)) << sipp_says();
  EXPECT_EQ(events.first(SIPUA_CALL_CLOSED)->cid, invite.cid);
  EXPECT_TRUE(eventually([&] { return !sipp->running(); })) << sipp_says();

  EXPECT_EQ(answers_to("1 BYE"), std::vector<int>{481});
  EXPECT_EQ(answers_to("2 INFO"), std::vector<int>{481});
  EXPECT_EQ(answers_to("4 BYE"), std::vector<int>{481});
  EXPECT_EQ(answers_to("5 BYE"), std::vector<int>{200});
  events.settle();
  EXPECT_EQ(events.count(SIPUA_CALL_MESSAGE_ANSWERED), 1) << "the INFO the stack sent in the call";
  EXPECT_EQ(events.count(SIPUA_MESSAGE_NEW), 0);
  EXPECT_EQ(events.count(SIPUA_CALL_MESSAGE_NEW), 1) << "the call's own BYE only";
  EXPECT_EQ(events.types().front(), SIPUA_CALL_INVITE);
  EXPECT_EQ(events.count(SIPUA_CALL_CLOSED), 1);
}

}  // namespace
}  // namespace sipua
