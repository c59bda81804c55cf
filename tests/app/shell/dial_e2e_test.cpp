// Dialling as a person does it: the program under Xvfb, logged in at kamailio, where baresip is registered as
// "tester" and answers at once.
//
// - The number typed with xdotool and a click on the call button reach baresip; the call view slides in; "1#" typed
//   during the call reach baresip as telephone events; a click on hang-up ends the call with a BYE at baresip.
// - Afterwards the redial button's menu lists the number: its first item fills the dial line, and the call button
//   calls baresip again.
#include "logged_in_program.h"

namespace {

using namespace shell_test;

using DialEndToEnd = LoggedInProgram;

TEST_F(DialEndToEnd, TypedNumberCallsBaresipSendsDigitsHangsUpAndIsRedialledFromTheMenu) {
  const std::optional<std::string> window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  ASSERT_TRUE(call_tester(*window)) << log();

  type(*window, "1#");
  for (const char* key : {"\"1\"", "\"#\""}) {
    const auto event = baresip_->wait_for_event("CALL_DTMF_START", 10s);
    ASSERT_TRUE(event.has_value()) << log();
    EXPECT_NE(event->find(key), std::string::npos) << *event;
  }

  click(*window, kCallViewEndButton);
  EXPECT_TRUE(baresip_->wait_for_request("BYE", 10s).has_value()) << log();
  ASSERT_TRUE(baresip_->wait_for_event("CALL_CLOSED", 10s).has_value());
  ASSERT_TRUE(wait_for([&] { return !is_call_view_blue(pixel(*window, kCallViewBackground)); }, 5s));

  // The redial menu's first item is the number just called.
  const int shown = mapped_windows();
  click(*window, kRedialButton);
  ASSERT_TRUE(wait_for([&] { return mapped_windows() > shown; }, 10s)) << "no redial menu";
  peers::run_program({"xdotool", "key", "Down", "Return"});
  // The item fills the dial line as the menu closes, before the program reads the click that follows.
  ASSERT_TRUE(wait_for([&] { return mapped_windows() == shown; }, 10s)) << "the redial menu stayed";
  click(*window, kKeypadCallButton);
  EXPECT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value()) << log();
}

}  // namespace
