// The running copy as other programs meet it: the real program logged in at kamailio under Xvfb, on a private
// session bus watched by dbus-monitor.
//
// - A second start hands its URL to the running copy's GetURL and ends with 0; without a URL it shows the hidden
//   window.
// - The launch makes the program the desktop's opener of sip: and tel:, so xdg-open of a sip: link reaches it.
// - An AddressBookEvent sent with gdbus calls the peer at once.
#include <QJsonObject>
#include <iostream>

#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "program_fixture.h"

namespace {

using namespace shell_test;

class RunningTavrinolex : public Tavrinolex {
 protected:
  void SetUp() override {
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    account_ = "127.0.0.1:" + std::to_string(kamailio_->port());
    write_accounts(alice_at(kamailio_->port()));
    monitor_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"dbus-monitor", "--address", notices_.address(), "interface='com.qelm.Tavrinolex'",
                                 "type='method_return'", "type='error'"},
        home_.path() / "monitor.log");
    start();
    ASSERT_TRUE(wait_for([&] { return (window_ = main_window()).has_value(); }, 20s)) << log();
    ASSERT_TRUE(wait_for([&] { return is_green(pixel(*window_, kLightCentre)); }, 20s)) << log();
  }
  void TearDown() override {
    if (program_ != nullptr) program_->stop();
    if (monitor_ != nullptr) monitor_->stop();
  }
  std::string monitored() const { return read_file(home_.path() / "monitor.log"); }
  // The GetURL call with the URL reached the running copy and was answered with success.
  bool url_taken(const std::string& url) const {
    const std::string calls = monitored();
    const size_t call = calls.find("member=GetURL");
    return call != std::string::npos && calls.find("string \"" + url + "\"", call) != std::string::npos &&
           calls.find("method return", call) != std::string::npos;
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  std::string account_;
  std::unique_ptr<peers::Process> monitor_;
  std::optional<std::string> window_;
};

TEST_F(RunningTavrinolex, AnAddressBookEventCallsThePeerAtOnce) {
  peers::BaresipOptions options;
  options.registrar = account_;
  auto baresip = peers::Baresip::start(options);
  ASSERT_NE(baresip, nullptr);
  ASSERT_TRUE(wait_for([&] { return kamailio_->rpc("ul.dump").find("tester") != std::string::npos; }, 10s));
  const peers::ProgramResult sent =
      run({"gdbus", "call", "--session", "--dest", "com.qelm.Tavrinolex", "--object-path", "/com/qelm/Tavrinolex",
           "--method", "com.qelm.Tavrinolex.AddressBookEvent", "@ay [116, 101, 115, 116, 101, 114]"});
  EXPECT_EQ(sent.exit_status, 0) << sent.output;
  EXPECT_TRUE(baresip->wait_for_event("CALL_INCOMING", 10s).has_value()) << log();
}

TEST_F(RunningTavrinolex, ASecondStartHandsItsUrlToTheRunningCopyAndEnds) {
  const std::string url = "sip:bob@" + account_;
  const auto started = Clock::now();
  const peers::ProgramResult second = run({program(), url});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  EXPECT_EQ(second.exit_status, 0) << second.output;
  std::cout << "second start ended after " << took.count() << " ms\n";
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(wait_for([&] { return url_taken(url); }, 5s)) << monitored();
  // The first copy runs on, its window still there.
  EXPECT_TRUE(main_window().has_value());
  EXPECT_FALSE(exit_status().has_value());
}

TEST_F(RunningTavrinolex, ASecondStartWithoutUrlShowsTheHiddenWindow) {
  // The window's minimise button hides the program.
  peers::run_program({"xdotool", "mousemove", "--window", *window_, "--sync", "41", "17", "click", "1"});
  ASSERT_TRUE(wait_for([&] { return !main_window().has_value(); }, 10s)) << log();
  const peers::ProgramResult second = run({program()});
  EXPECT_EQ(second.exit_status, 0) << second.output;
  EXPECT_TRUE(wait_for([&] { return main_window().has_value(); }, 10s)) << log();
}

TEST_F(RunningTavrinolex, TheLaunchMakesItTheOpenerOfSipAndTelLinks) {
  const std::filesystem::path entry = home_.path() / "data" / "applications" / "com.qelm.Tavrinolex.desktop";
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(entry); }, 5s));
  EXPECT_NE(read_file(entry).find("Exec=" + program() + " %u"), std::string::npos) << read_file(entry);
  for (const char* scheme : {"sip", "tel"}) {
    const peers::ProgramResult answer =
        run({"xdg-mime", "query", "default", std::string("x-scheme-handler/") + scheme});
    EXPECT_EQ(answer.output, "com.qelm.Tavrinolex.desktop\n") << scheme;
  }
  const std::string url = "sip:bob@" + account_;
  const peers::ProgramResult opened = run({"xdg-open", url});
  EXPECT_EQ(opened.exit_status, 0) << opened.output;
  EXPECT_TRUE(wait_for([&] { return url_taken(url); }, 10s)) << monitored() << log();
}

}  // namespace
