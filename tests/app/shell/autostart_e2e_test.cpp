// A launch by the login item: the autostart entry asks for hidden windows (X-Tavrinolex-Hide=true) and the program is
// started with --autostart. No window of the program is mapped, and the REGISTER reaches kamailio no sooner than
// 10 s after the start (the wait for the network at login), then the account is logged in.
#include <QFile>

#include "peers/kamailio.h"
#include "program_fixture.h"

namespace {

using namespace shell_test;

TEST_F(Tavrinolex, LaunchAtLoginStaysHiddenAndRegistersAfterTheNetworkWait) {
  auto kamailio = peers::Kamailio::start();
  ASSERT_NE(kamailio, nullptr);
  write_accounts(alice_at(kamailio->port()));
  const std::filesystem::path entry = config() / "autostart" / "com.qelm.Tavrinolex.desktop";
  std::filesystem::create_directories(entry.parent_path());
  QFile file(QString::fromStdString(entry.string()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("[Desktop Entry]\nType=Application\nName=Tavrinolex\nExec=") + TVX_BUNDLE_DIR +
             "/tavrinolex --autostart\nX-Tavrinolex-Hide=true\n");
  file.close();

  start({"--autostart"});
  const auto started = Clock::now();
  const auto registered = [&] { return kamailio->rpc("ul.dump").find("alice") != std::string::npos; };
  // Launched: the settings file records the start path.
  ASSERT_TRUE(wait_for([&] { return read_file(settings_file()).find("LastStartPath") != std::string::npos; }, 20s))
      << log();
  // Only the program's own windows count: the display is the test's, but its name is no proof of the owner.
  std::string seen;
  const auto main = [&] {
    if (seen.empty() && own_window_named("^Tavrinolex$")) seen = describe_windows();
  };
  ASSERT_TRUE(wait_for(
      [&] {
        main();
        return registered();
      },
      30s))
      << log();
  EXPECT_GE(Clock::now() - started, 10s);
  main();
  EXPECT_EQ(seen, "") << "the main window was shown";
  EXPECT_NE(program_pid(), 0);
  program_->stop();
}

}  // namespace
