// The program as a person meets it: started under Xvfb with one kamailio account, private session and system buses
// (the notification daemon and logind of python3-dbusmock) and fresh HOME and XDG folders.
//
// - With no account the window maps, says it is not logged in, the light is off and the settings file is made.
// - With a kamailio account the light turns to "light_1" and a "GrowlLoggedInA" notice arrives; Ctrl+Q shows the
//   9 s countdown, which runs out; kamailio sees the un-REGISTER (the binding goes) and the program exits with 0.
// - One copy runs: a second start hands its URL to the running copy's GetURL, or calls Show, and ends with 0; the
//   launch makes the program the desktop's opener of sip: and tel:, so xdg-open of a sip: link reaches it too.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "logind_mock.h"
#include "notifications_mock.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "peers/process.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls until `done` holds or the limit passes; whether it held.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class Tavrinolex : public ::testing::Test {
 protected:
  std::filesystem::path config() const { return home_.path() / "config"; }
  std::filesystem::path settings_file() const { return config() / "com.qelm.Tavrinolex" / "com.qelm.Tavrinolex.json"; }

  void write_accounts(const QJsonArray& accounts) const {
    std::filesystem::create_directories(settings_file().parent_path());
    QFile file(QString::fromStdString(settings_file().string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"sipArray", accounts}}).toJson());
  }

  // `env` with the program's environment: fresh folders, the private buses, no sound server, Xvfb.
  std::vector<std::string> environment() const {
    const std::filesystem::path runtime = home_.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    return {"env",
            "HOME=" + home_.path().string(),
            "XDG_CONFIG_HOME=" + config().string(),
            "XDG_CACHE_HOME=" + (home_.path() / "cache").string(),
            "XDG_DATA_HOME=" + (home_.path() / "data").string(),
            "XDG_DATA_DIRS=" + (home_.path() / "system").string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + notices_.address(),
            "DBUS_SYSTEM_BUS_ADDRESS=" + logind_.address(),
            "PULSE_SERVER=unix:/nonexistent/pulse",
            "QT_QPA_PLATFORM=xcb",
            "XDG_CURRENT_DESKTOP=",
            "DESKTOP_SESSION="};
  }
  static std::string program() { return std::string(TVX_BUNDLE_DIR) + "/tavrinolex"; }

  // Starts the program; its exit status goes into a file of its own.
  void start() {
    const std::string command = "\"" + program() + "\"; echo $? > \"" + (home_.path() / "status").string() + "\"";
    std::vector<std::string> argv = environment();
    argv.insert(argv.end(), {"sh", "-c", command});
    program_ = std::make_unique<peers::Process>(argv, log_path());
  }

  // Runs `argv` in the program's environment to its end.
  peers::ProgramResult run(const std::vector<std::string>& argv) const {
    std::vector<std::string> command = environment();
    command.insert(command.end(), argv.begin(), argv.end());
    return peers::run_program(command);
  }

  std::filesystem::path log_path() const { return home_.path() / "tavrinolex.log"; }
  std::string log() const { return read_file(log_path()); }

  std::optional<int> exit_status() const {
    const std::string text = read_file(home_.path() / "status");
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
  }

  // The X id of the program's mapped main window.
  std::optional<std::string> main_window() const {
    const std::string found =
        peers::run_program({"xdotool", "search", "--onlyvisible", "--name", "^Tavrinolex$"}).output;
    if (found.empty()) return std::nullopt;
    return found.substr(0, found.find('\n'));
  }

  // The colour of the window's pixel (window coordinates).
  static QColor pixel(const std::string& window, QPoint at) {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(std::stoul(window)).toImage();
    return shot.valid(at) ? shot.pixelColor(at) : QColor();
  }

  static bool is_green(const QColor& colour) {
    return colour.green() > 150 && colour.red() < 100 && colour.blue() < 120;
  }

  static constexpr QPoint kLightCentre{264, 52};

  peers::TempDir home_{"tvx-home-"};
  platform_test::NotificationsMock notices_{"body body-markup actions icon-static"};
  platform_test::LogindMock logind_;
  std::unique_ptr<peers::Process> program_;
};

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

// With one account logged in at kamailio, the window shown and a dbus-monitor that records the calls to the
// program's service.
class RunningTavrinolex : public Tavrinolex {
 protected:
  void SetUp() override {
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    account_ = "127.0.0.1:" + std::to_string(kamailio_->port());
    write_accounts({QJsonObject{{"user", "alice"}, {"address", QString::fromStdString(account_)}, {"active", true}}});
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

// The call button is a stand-in (it does nothing) until the dialling is merged: the test that needs a call placed
// skips while this holds.
constexpr bool kCallButtonIsStandIn = true;

TEST_F(RunningTavrinolex, AnAddressBookEventCallsThePeerAtOnce) {
  if (kCallButtonIsStandIn) GTEST_SKIP() << "the call button is a stand-in until the dialling is merged";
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
