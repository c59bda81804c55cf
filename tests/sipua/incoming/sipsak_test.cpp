// sipsak sending single crafted requests to a running stack over loopback UDP.
//
// Scenarios: an unsolicited NOTIFY of message-summary (RFC 3842) is answered 200 and reaches the application; an
// INFO outside any dialog is answered 481 (RFC 3261 12.2.2) by the stack alone, without an event; a MESSAGE (RFC 3428)
// and an OPTIONS (RFC 3261 11) get no answer from the stack, which leaves them to the application and queues them as
// events.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "peers/find_program.h"
#include "peers/process.h"
#include "peers/temp_dir.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::EventLog;

// Short T1: a request the stack does not answer is given up in about three seconds.
constexpr const char* kTimerT1 = "--timer-t1=50";
// sipsak otherwise resolves the machine's host name, which not every machine's hosts file knows.
constexpr const char* kLocalHostOption = "-H";
constexpr const char* kLocalHost = "127.0.0.1";

class Sipsak : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    if (!peers::find_program("sipsak")) GTEST_SKIP() << "sipsak is not installed";
    StackFixture::SetUp();
  }

  std::string target() const { return "sip:test@127.0.0.1:" + std::to_string(stack_port()); }

  // Runs sipsak with the arguments (at most 10 s) and returns what it printed.
  std::string run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"timeout", "10", "sipsak", "-vv", kTimerT1, kLocalHostOption, kLocalHost};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::filesystem::path log = directory.path() / "sipsak.log";
    std::filesystem::remove(log);
    peers::Process sipsak(argv, log);
    auto deadline = std::chrono::steady_clock::now() + 12s;
    while (sipsak.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    sipsak.stop();
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // sipsak sends the file's request with its own Via in front.
  std::string send_file(const std::string& request) {
    std::filesystem::path file = directory.path() / "request.sip";
    std::ofstream(file) << request;
    return run({"-f", file.string(), "-s", target()});
  }

  peers::TempDir directory{"tvx-sipsak-"};
  EventLog events;
};

struct sipsak_case {
  const char* name;
  // The request sipsak sends from a file (the target before it, sipsak's Via added); empty: its own OPTIONS.
  const char* request_after_target;
  const char* method;
  // The answer line sipsak must print; null: the stack answers nothing and leaves the request to the application.
  const char* answer;
  bool reported;  // whether the application hears the request
};

const sipsak_case kSipsakCases[] = {
    {.name = "MessageSummaryNotifyIsAnswered200AndReported",
     .request_after_target =
         " SIP/2.0\nFrom: <sip:mwi@127.0.0.1>;tag=n1\nTo: <sip:test@127.0.0.1>\nCall-ID: sipsak-notify\n"
         "CSeq: 1 NOTIFY\nMax-Forwards: 70\nEvent: message-summary\n"
         "Content-Type: application/simple-message-summary\nContent-Length: 23\n\nMessages-Waiting: yes\n",
     .method = "NOTIFY",
     .answer = "SIP/2.0 200 OK",
     .reported = true},
    {.name = "InfoOutsideDialogsIsAnswered481AndNotReported",
     .request_after_target = " SIP/2.0\nFrom: <sip:alice@127.0.0.1>;tag=i1\nTo: <sip:test@127.0.0.1>\n"
                             "Call-ID: sipsak-info\nCSeq: 1 INFO\nMax-Forwards: 70\nContent-Length: 0\n\n",
     .method = "INFO",
     .answer = "SIP/2.0 481 Call Leg/Transaction Does Not Exist",
     .reported = false},
    {.name = "MessageIsLeftToTheApplication",
     .request_after_target = " SIP/2.0\nFrom: <sip:alice@127.0.0.1>;tag=m1\nTo: <sip:test@127.0.0.1>\n"
                             "Call-ID: sipsak-message\nCSeq: 1 MESSAGE\nMax-Forwards: 70\n"
                             "Content-Type: text/plain\nContent-Length: 18\n\nhello from sipsak\n",
     .method = "MESSAGE",
     .answer = nullptr,
     .reported = true},
    {.name = "OptionsIsLeftToTheApplication",
     .request_after_target = "",
     .method = "OPTIONS",
     .answer = nullptr,
     .reported = true},
};

class SipsakRequests : public Sipsak, public ::testing::WithParamInterface<sipsak_case> {};

TEST_P(SipsakRequests, AreAnsweredAndReportedByTheRules) {
  const sipsak_case& example = GetParam();
  std::string request_file = *example.request_after_target == '\0'
                                 ? std::string()
                                 : std::string(example.method) + " " + target() + example.request_after_target;
  std::string output = request_file.empty() ? run({"-s", target()}) : send_file(request_file);
  if (example.answer != nullptr)
    EXPECT_NE(output.find(example.answer), std::string::npos) << output;
  else
    EXPECT_EQ(output.find("SIP/2.0 "), std::string::npos) << output;
  if (!example.reported) {
    events.settle();
    EXPECT_EQ(events.count(SIPUA_MESSAGE_NEW), 0);
    return;
  }
  ASSERT_TRUE(events.wait_for(SIPUA_MESSAGE_NEW));
  EXPECT_EQ(events.first(SIPUA_MESSAGE_NEW)->request_method, example.method);
  // sipsak resends what the stack leaves unanswered; the retransmissions must not be reported again.
  if (example.answer == nullptr) EXPECT_EQ(events.count(SIPUA_MESSAGE_NEW), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, SipsakRequests, ::testing::ValuesIn(kSipsakCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sipua
