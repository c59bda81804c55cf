// The idle-sleep veto as logind sees it: the program under Xvfb, logged in at kamailio, calls baresip (registered there
// as "tester", answering at once); python3-dbusmock's logind stands on the private system bus.
//
// - Logged in without a call, logind lists no idle inhibitor.
// - While the call is up, logind's ListInhibitors lists our "idle" "block" inhibitor under the program's name.
// - After the hang-up, whichever side hangs up, it is gone again.
#include <regex>

#include "logged_in_program.h"

namespace {

using namespace shell_test;

enum class HangsUp { kWe, kBaresip };

// The inhibitors logind's ListInhibitors names with "idle" among what they hold back, as gdbus prints them: one
// "what who mode" line each (the program's own "sleep" "delay" one is not among them).
std::vector<std::string> idle_inhibitors(const std::string& system_bus) {
  const std::string listed =
      peers::run_program({"gdbus", "call", "--address", system_bus, "--dest", "org.freedesktop.login1", "--object-path",
                          "/org/freedesktop/login1", "--method", "org.freedesktop.login1.Manager.ListInhibitors"})
          .output;
  // Each inhibitor reads ('what', 'who', 'why', 'mode', uid, pid); none of ours has a quote in its texts.
  static const std::regex kInhibitor(R"(\('([^']*\bidle\b[^']*)', '([^']*)', '[^']*', '([^']*)')");
  std::vector<std::string> held;
  for (auto one = std::sregex_iterator(listed.begin(), listed.end(), kInhibitor); one != std::sregex_iterator(); ++one)
    held.push_back((*one)[1].str() + " " + (*one)[2].str() + " " + (*one)[3].str());
  return held;
}

class IdleInhibitorEndToEnd : public LoggedInProgram, public ::testing::WithParamInterface<HangsUp> {
 protected:
  // Ours alone, and taken once.
  bool holds_ours() const {
    return idle_inhibitors(logind_.address()) == std::vector<std::string>{"idle Tavrinolex block"};
  }
  std::string listed() const {
    std::string text;
    for (const std::string& one : idle_inhibitors(logind_.address())) text += "[" + one + "] ";
    return text;
  }
};

TEST_P(IdleInhibitorEndToEnd, LogindListsOurIdleBlockInhibitorWhileTheCallIsUpAndNotAfter) {
  const std::optional<std::string> window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  EXPECT_TRUE(idle_inhibitors(logind_.address()).empty()) << listed();

  ASSERT_TRUE(call_tester(*window)) << log();
  EXPECT_TRUE(wait_for([&] { return holds_ours(); }, 10s)) << listed() << log();
  EXPECT_NE(log().find("Idle sleep - not allowed because of active call."), std::string::npos) << log();

  if (GetParam() == HangsUp::kWe) {
    click(*window, kCallViewEndButton);
  } else {
    ASSERT_TRUE(baresip_->hangup());
  }
  ASSERT_TRUE(baresip_->wait_for_event("CALL_CLOSED", 10s).has_value()) << log();
  EXPECT_TRUE(wait_for([&] { return idle_inhibitors(logind_.address()).empty(); }, 10s)) << listed() << log();
  EXPECT_NE(log().find("Idle sleep - allowed."), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(WhoeverHangsUp, IdleInhibitorEndToEnd, ::testing::Values(HangsUp::kWe, HangsUp::kBaresip),
                         [](const ::testing::TestParamInfo<HangsUp>& info) {
                           return info.param == HangsUp::kWe ? std::string("WeHangUp") : std::string("BaresipHangsUp");
                         });

}  // namespace
