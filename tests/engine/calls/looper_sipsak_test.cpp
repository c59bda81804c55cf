// Requests from sipsak outside any dialog that the SIP event thread answers itself, over loopback UDP.
//
// Scenarios (RFC 3261 11.2, RFC 3428 7, RFC 3842 3.5):
// - OPTIONS is shown to the main thread first, then answered 200 while a call record is free and 486 when all five
//   are in use;
// - MESSAGE is shown to the main thread first and answered with the 403 or 406 it wrote into the request, else 200;
// - REFER outside a dialog is answered 200 and a request of an unknown method 405, neither shown to the main thread;
// - an unsolicited message-summary NOTIFY outside any subscription reaches the main thread as type 43.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/calls/calls.h"
#include "peers/find_program.h"
#include "peers/process.h"
#include "peers/temp_dir.h"
#include "support/looper_fixture.h"

namespace calls_test {
namespace {

using namespace std::chrono_literals;

class LooperSipsak : public LooperFixture {
 protected:
  void SetUp() override {
    if (!peers::find_program("sipsak")) GTEST_SKIP() << "sipsak is not installed";
    LooperFixture::SetUp();
    start_phone();
  }

  std::string target() const { return "sip:test@127.0.0.1:" + std::to_string(stack_port()); }

  // Runs sipsak (at most 10 s) while the main thread serves hand-overs; what it printed.
  std::string run(std::vector<std::string> arguments) {
    std::vector<std::string> argv = {"timeout", "10", "sipsak", "-vv", "-H", "127.0.0.1"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::filesystem::path log = directory.path() / "sipsak.log";
    std::filesystem::remove(log);
    peers::Process sipsak(argv, log);
    main_thread.run_until([&] { return !sipsak.running(); }, 12s);
    sipsak.stop();
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string send_request(const std::string& method, const std::string& headers, const std::string& body) {
    const std::filesystem::path file = directory.path() / "request.sip";
    std::ofstream(file) << method << " " << target() << " SIP/2.0\nFrom: <sip:alice@127.0.0.1>;tag=s1\n"
                        << "To: <sip:test@127.0.0.1>\nCall-ID: looper-" << method << "-" << ++requests_sent
                        << "\nCSeq: 1 " << method << "\nMax-Forwards: 70\n"
                        << headers << "Content-Length: " << body.size() << "\n\n"
                        << body;
    return run({"-f", file.string(), "-s", target()});
  }

  peers::TempDir directory{"tvx-looper-sipsak-"};
  int requests_sent = 0;  // each request a Call-ID of its own
};

TEST_F(LooperSipsak, OptionsIsShownFirstThenAnsweredByTheFreeCallRecords) {
  struct options_case {
    bool all_in_use;
    int status;
  };
  for (const options_case example : {options_case{false, 200}, options_case{true, 486}}) {
    for (call& record : engine::calls) record.in_use = example.all_in_use ? 1 : 0;
    const std::string output = run({"-s", target()});
    EXPECT_NE(output.find("SIP/2.0 " + std::to_string(example.status)), std::string::npos) << output;
    const auto all = steps();
    const looper_step* shown = nullptr;
    for (const looper_step& step : all)
      if (step.kind == looper_step::kHandedOver && step.method == "OPTIONS") shown = &step;
    const looper_step* answer = first_sent(all, "OPTIONS", example.status);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(shown->on_main_thread);
    EXPECT_LT(shown->sequence, answer->sequence);
  }
}

TEST_F(LooperSipsak, MessageIsAnsweredWithTheCodeTheMainThreadWrote) {
  struct message_case {
    int written;  // 0 writes nothing
    const char* answer;
  };
  for (const message_case example :
       {message_case{403, "SIP/2.0 403"}, message_case{406, "SIP/2.0 406"}, message_case{0, "SIP/2.0 200"}}) {
    manager.on_event = [&](sipua::sipua_event& event) {
      if (event.type == sipua::SIPUA_MESSAGE_NEW && example.written != 0) event.request->status_code = example.written;
    };
    const std::string output = send_request("MESSAGE", "Content-Type: text/plain\n", "hello from sipsak\n");
    EXPECT_NE(output.find(example.answer), std::string::npos) << output;
  }
  EXPECT_EQ(count(steps(), looper_step::kHandedOver, sipua::SIPUA_MESSAGE_NEW), 3);
}

TEST_F(LooperSipsak, OtherRequestsAreAnsweredWithoutTheMainThread) {
  struct request_case {
    const char* method;
    const char* headers;
    const char* answer;
  };
  for (const request_case example : {request_case{"REFER", "Refer-To: <sip:carol@127.0.0.1>\n", "SIP/2.0 200"},
                                     request_case{"FOO", "", "SIP/2.0 405"}}) {
    const std::string output = send_request(example.method, example.headers, "");
    EXPECT_NE(output.find(example.answer), std::string::npos) << example.method << "\n" << output;
  }
  for (const looper_step& step : steps()) EXPECT_NE(step.kind, looper_step::kHandedOver) << step.method;
}

TEST_F(LooperSipsak, UnsolicitedMessageSummaryNotifyIsHandedOverAsASubscriptionNotify) {
  send_request("NOTIFY", "Event: message-summary\nContent-Type: application/simple-message-summary\n",
               "Messages-Waiting: yes\nVoice-Message: 2/8 (0/2)\n");
  ASSERT_TRUE(
      run_until([](const auto& all) { return first_handed(all, sipua::SIPUA_SUBSCRIPTION_NOTIFY) != nullptr; }, 2s));
  EXPECT_EQ(first_handed(steps(), sipua::SIPUA_SUBSCRIPTION_NOTIFY)->method, "NOTIFY");
  EXPECT_EQ(count(steps(), looper_step::kHandedOver, sipua::SIPUA_MESSAGE_NEW), 0);
}

}  // namespace
}  // namespace calls_test
