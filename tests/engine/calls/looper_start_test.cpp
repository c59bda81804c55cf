// Starting the SIP stack and its event thread, and the stack's trace sink.
//
// Scenarios:
// - with an identity text the stack listens, the NAT mapping tables are emptied and the event thread runs; with an
//   empty one no stack, no reset of the NAT tables and no thread are started;
// - the stack listens on another port when the stored SIP port is taken;
// - trace lines below level 5 reach the trace log on the main thread, cut at 999 bytes; lines of level 5 and 6 and
//   calls without a format do not.
#include <gtest/gtest.h>
#include <osipparser2/osip_port.h>

#include <string>

#include "engine/calls/phone_config.h"
#include "looper/trace_sink.h"
#include "peers/udp_peer.h"
#include "sipua/sipua_nat.h"
#include "support/looper_fixture.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

class LooperStart : public LooperFixture {};

TEST_F(LooperStart, OnlyAnIdentityStartsTheStackResetsTheNatTablesAndRunsTheThread) {
  struct start_case {
    bool identity;
    bool started;
  };
  for (const start_case example : {start_case{false, false}, start_case{true, true}}) {
    sipua::PORT_Set_Port_For_Account(5070, "alice", "203.0.113.7");
    phone = example.identity ? engine::NPhone::initWithData(services) : std::make_unique<engine::NPhone>(services);
    EXPECT_EQ(gPhoneConfig.identity[0] != '\0', example.identity);
    phone->StartCommunication(manager);
    const engine::NMainLooper* looper = phone->MainLooper();
    ASSERT_NE(looper, nullptr);
    EXPECT_TRUE(main_thread.run_until([&] { return looper->ThreadWorking(); }, 500ms) == example.started);
    EXPECT_EQ(looper->StackRunning(), example.started);
    const bool locked = sipua::sipua_lock() == 0;
    EXPECT_EQ(locked, example.started);
    if (locked) sipua::sipua_unlock();
    EXPECT_EQ(sipua::Qelm_Mapped_Port[0].account == nullptr, example.started);
    phone.reset();
    sipua::PORT_Init();
  }
}

TEST_F(LooperStart, ATakenSipPortGivesAnotherOne) {
  peers::UdpPeer holder;
  settings.numbers["sipPort"] = holder.port();
  engine::set_listen_address("127.0.0.1");
  phone = engine::NPhone::initWithData(services);
  phone->StartCommunication(manager);
  ASSERT_TRUE(phone->MainLooper()->StackRunning());
  int port = 0;
  locked([&] { port = sipua::sipua_get_sip_port(); });
  EXPECT_GT(port, 0);
  EXPECT_NE(port, holder.port());
}

TEST_F(LooperStart, TraceLinesBelowLevelFiveReachTheTraceLogCut) {
  start_phone();
  const std::string long_text(3000, 'x');
  osip_trace("looper_start_test.cpp", __LINE__, TRACE_LEVEL2, nullptr, "error line %d\n", 2);
  osip_trace("looper_start_test.cpp", __LINE__, TRACE_LEVEL4, nullptr, "%s", long_text.c_str());
  osip_trace("looper_start_test.cpp", __LINE__, TRACE_LEVEL5, nullptr, "detail line\n");
  osip_trace("looper_start_test.cpp", __LINE__, TRACE_LEVEL6, nullptr, "more detail line\n");
  const auto seen = [&](const std::string& line) {
    for (const std::string& each : trace.lines)
      if (each == line) return true;
    return false;
  };
  EXPECT_TRUE(main_thread.run_until([&] { return seen("error line 2\n") && seen(long_text.substr(0, 999)); }, 2s));
  EXPECT_FALSE(seen("detail line\n"));
  EXPECT_FALSE(seen("more detail line\n"));
}

TEST(TraceLineTest, FormatsIntoABoundedLine) {
  const auto format = [](const char* text, ...) {
    va_list arguments;
    va_start(arguments, text);
    std::string line = engine::format_trace_line(text, arguments);
    va_end(arguments);
    return line;
  };
  EXPECT_EQ(format("%s %d\n", "port", 5060), "port 5060\n");
  EXPECT_EQ(format("%s", std::string(5000, 'y').c_str()).size(), engine::kTraceLineSize - 1);
  EXPECT_EQ(format(nullptr), "");
}

}  // namespace
}  // namespace calls_test
