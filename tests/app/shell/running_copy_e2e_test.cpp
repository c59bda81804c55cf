// The running copy as other programs meet it: the real program logged in at kamailio under Xvfb, where baresip is
// registered as "tester", on a private session bus watched by dbus-monitor.
//
// - A second start hands its URL to the running copy's GetURL and ends with 0; the dial line then holds the user,
//   whom the call button rings. Without a URL it shows the hidden window. Both hand over before the application is
//   made: the second start runs where no display can be opened, with Qt's options before the URL.
// - The launch makes the program the desktop's opener of sip: and tel:, so xdg-open of a sip: link puts the user on
//   the dial line, and the call button rings them.
// - An AddressBookEvent sent with gdbus calls the peer at once.
#include "logged_in_program.h"

namespace {

using namespace shell_test;

class RunningTavrinolex : public LoggedInProgram {
 protected:
  void SetUp() override {
    LoggedInProgram::SetUp();
    if (HasFatalFailure()) return;
    account_ = "127.0.0.1:" + std::to_string(kamailio_->port());
    monitor_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"dbus-monitor", "--address", notices_.address(), "interface='com.qelm.Tavrinolex'",
                                 "type='method_return'", "type='error'"},
        home_.path() / "monitor.log");
    window_ = start_logged_in();
    ASSERT_TRUE(window_.has_value()) << log();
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
  // A second start of the program where its application could not open the display.
  peers::ProgramResult second_start(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"env", "DISPLAY=:1999", program()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
  }
  // Clicks the call button; whether baresip, which answers at once, then took the call.
  bool call_button_rings_tester() const {
    click(*window_, kKeypadCallButton);
    return baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value();
  }

  std::string account_;
  std::unique_ptr<peers::Process> monitor_;
  std::optional<std::string> window_;
};

TEST_F(RunningTavrinolex, AnAddressBookEventCallsThePeerAtOnce) {
  const peers::ProgramResult sent =
      run({"gdbus", "call", "--session", "--dest", "com.qelm.Tavrinolex", "--object-path", "/com/qelm/Tavrinolex",
           "--method", "com.qelm.Tavrinolex.AddressBookEvent", "@ay [116, 101, 115, 116, 101, 114]"});
  EXPECT_EQ(sent.exit_status, 0) << sent.output;
  EXPECT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value()) << log();
}

TEST_F(RunningTavrinolex, ASecondStartHandsItsUrlToTheRunningCopysDialLineAndEnds) {
  const std::string url = "sip:tester@" + account_;
  // The run's own bound ends a start that hangs; one that gave up waiting for the answer would show no method
  // return for its GetURL.
  const peers::ProgramResult second = second_start({"-platform", "xcb", url});
  EXPECT_EQ(second.exit_status, 0) << second.output;
  EXPECT_TRUE(wait_for([&] { return url_taken(url); }, 5s)) << monitored();
  EXPECT_TRUE(call_button_rings_tester()) << log();
  // The first copy runs on, its window still there.
  EXPECT_TRUE(main_window().has_value());
  EXPECT_FALSE(exit_status().has_value());
}

TEST_F(RunningTavrinolex, ASecondStartWithoutUrlShowsTheHiddenWindow) {
  // The window's minimise button hides the program.
  peers::run_program({"xdotool", "mousemove", "--window", *window_, "--sync", "41", "17", "click", "1"});
  ASSERT_TRUE(wait_for([&] { return !main_window().has_value(); }, 10s)) << log();
  const peers::ProgramResult second = second_start({});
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
  const std::string url = "sip:tester@" + account_;
  const peers::ProgramResult opened = run({"xdg-open", url});
  EXPECT_EQ(opened.exit_status, 0) << opened.output;
  EXPECT_TRUE(wait_for([&] { return url_taken(url); }, 10s)) << monitored() << log();
  EXPECT_TRUE(call_button_rings_tester()) << log();
}

}  // namespace
