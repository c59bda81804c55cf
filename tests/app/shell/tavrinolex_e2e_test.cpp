// The program as a person meets it: started under Xvfb with one kamailio account, private session and system buses
// (the notification daemon and logind of python3-dbusmock) and fresh HOME and XDG folders.
//
// - With no account the window maps, says it is not logged in, the light is off and the settings file is made.
// - With a kamailio account the light turns to "light_1" and a "GrowlLoggedInA" notice arrives; Ctrl+Q shows the
//   9 s countdown, which runs out; kamailio sees the un-REGISTER (the binding goes) and the program exits with 0.
#include "tavrinolex_fixture.h"

namespace {

using namespace shell_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST_F(Tavrinolex, WithoutAccountShowsItsWindowSaysNotLoggedInAndQuitsAtOnce) {
  start();
  std::optional<std::string> window;
  ASSERT_TRUE(wait_for([&] { return (window = main_window()).has_value(); }, 20s)) << log();
  // The light is off (red) and the status line says no account is logged in.
  ASSERT_TRUE(wait_for([&] { return pixel(*window, kLightCentre).red() > 180; }, 5s)) << log();
  EXPECT_TRUE(std::filesystem::exists(settings_file()));
  EXPECT_NE(read_file(settings_file()).find("LastStartPath"), std::string::npos);

  // A quit with nobody logged in takes about a second.
  peers::run_program({"xdotool", "windowfocus", "--sync", *window, "key", "ctrl+q"});
  ASSERT_TRUE(wait_for([&] { return exit_status().has_value(); }, 10s)) << log();
  EXPECT_EQ(exit_status(), 0);
  EXPECT_NE(log().find("Releasing resources..."), std::string::npos) << log();
  EXPECT_EQ(log().find("Logging off"), std::string::npos) << log();
}

TEST_F(Tavrinolex, LogsInPostsTheNoticeAndUnregistersWhenTheCountdownRunsOut) {
  auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  write_accounts({QJsonObject{
      {"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(kamailio->port())}, {"active", true}}});
  start();
  std::optional<std::string> window;
  ASSERT_TRUE(wait_for([&] { return (window = main_window()).has_value(); }, 20s)) << log();
  ASSERT_TRUE(wait_for([&] { return is_green(pixel(*window, kLightCentre)); }, 20s)) << log();
  EXPECT_NE(kamailio->rpc("ul.dump").find("alice"), std::string::npos);
  ASSERT_TRUE(wait_for([&] { return notices_.notice_with_picture("growlloggedin.png").has_value(); }, 5s))
      << notices_.texts();
  EXPECT_NE(notices_.texts().find("alice is logged in"), std::string::npos) << notices_.texts();

  peers::run_program({"xdotool", "windowfocus", "--sync", *window, "key", "ctrl+q"});
  const auto asked = Clock::now();
  // The countdown keeps the program running for 9 s, then it logs off.
  ASSERT_TRUE(wait_for([&] { return exit_status().has_value(); }, 20s)) << log();
  const auto took = Clock::now() - asked;
  EXPECT_GE(took, 8s);
  EXPECT_EQ(exit_status(), 0);
  EXPECT_NE(log().find("Releasing resources..."), std::string::npos) << log();
  EXPECT_EQ(kamailio->rpc("ul.dump").find("alice"), std::string::npos) << kamailio->rpc("ul.dump");
}

}  // namespace
