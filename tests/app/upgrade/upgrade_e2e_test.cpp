// The program updating itself as a person meets it: a copy of the application folder is started under Xvfb with
// fresh HOME and XDG folders, private buses (python3-dbusmock's notification daemon and logind) and a loopback
// update server offering a signed package of the application folder itself as version 9.0. Command 14 from the main
// menu shows the details window, Download fetches the package, "Install Now" installs it, and the program relaunches
// from the new folder: a new process writes the new "Version" into the settings file, and the old folder is gone.
// Started with a last check a week old, the program checks by itself soon after launch.
#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "logind_mock.h"
#include "notifications_mock.h"
#include "peers/process.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"
#include "update_peers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The X ids of the windows whose `field` ("--name", "--class") matches, only the mapped ones when `visible`.
std::vector<std::string> windows_by(const std::string& field, const std::string& pattern, bool visible) {
  std::vector<std::string> argv{"xdotool", "search", field, pattern};
  if (visible) argv.insert(argv.begin() + 2, "--onlyvisible");
  std::istringstream found(peers::run_program(argv).output);
  std::vector<std::string> ids;
  for (std::string id; std::getline(found, id);) ids.push_back(id);
  return ids;
}

std::optional<std::string> visible_window(const std::string& name) {
  const std::vector<std::string> found = windows_by("--name", name, true);
  if (found.empty()) return std::nullopt;
  return found.front();
}

int window_height(const std::string& window) {
  const std::string shell = peers::run_program({"xdotool", "getwindowgeometry", "--shell", window}).output;
  const auto at = shell.find("HEIGHT=");
  return at == std::string::npos ? 0 : std::stoi(shell.substr(at + 7));
}

// How many windows are mapped on the display, a menu that pops up among them.
int mapped_windows() { return static_cast<int>(windows_by("--class", ".", true).size()); }

// The processes running the program at this path.
std::vector<pid_t> running_program(const fs::path& program) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (!error && exe == program) found.push_back(std::stoi(name));
  }
  return found;
}

class UpgradeEndToEnd : public ::testing::Test {
 protected:
  fs::path application() const { return install_.path() / "Tavrinolex"; }
  fs::path settings_file() const {
    return home_.path() / "config" / "com.qelm.Tavrinolex" / "com.qelm.Tavrinolex.json";
  }
  QJsonObject settings() const {
    return QJsonDocument::fromJson(QByteArray::fromStdString(upgrade_test::read_file(settings_file()))).object();
  }

  void make_offer() {
    const fs::path staging = home_.path() / "staging" / "Tavrinolex";
    fs::create_directories(staging.parent_path());
    fs::copy(TVX_BUNDLE_DIR, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    upgrade_test::write_file(staging / "Contents" / "Info.json",
                             "{\"CFBundleIdentifier\": \"com.qelm.Tavrinolex\", \"CFBundleName\": \"Tavrinolex\", "
                             "\"CFBundleLevelVersion\": \"9.0\"}\n");
    // The fastest compression: the test is about the update, not about xz.
    setenv("XZ_OPT", "-0", 1);
    upgrade_test::make_package(staging.parent_path(), "Tavrinolex", served_.path() / "Tavrinolex-9.0.tar.xz");
    key_.sign(served_.path() / "Tavrinolex-9.0.tar.xz");
    offer_news();
  }
  // The manifest offering version 9.0, and its news.
  void offer_news() const {
    upgrade_test::write_file(served_.path() / "update" / "currver.mf", "9.0:Tavrinolex-9.0.tar.xz");
    upgrade_test::write_file(served_.path() / "update" / "English.html", "<p>Version 9.0 is here.</p>");
  }

  void write_settings(const QDateTime& last_check = QDateTime::currentDateTimeUtc()) const {
    const QString base = QString::fromStdString(server_.base());
    const QJsonObject checked{{"$date", last_check.toString(Qt::ISODateWithMs)}};
    const QJsonObject stored{{"updateBase", base},
                             {"downloadBase", base},
                             {"updateKey", QString::fromStdString(key_.public_pem())},
                             {"ZRUdate", checked}};
    upgrade_test::write_file(settings_file(), QJsonDocument(stored).toJson().toStdString());
  }

  void start() {
    const fs::path runtime = home_.path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    program_ = std::make_unique<peers::Process>(
        std::vector<std::string>{
            "env", "HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
            "XDG_CACHE_HOME=" + (home_.path() / "cache").string(), "XDG_DATA_HOME=" + (home_.path() / "data").string(),
            "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=" + notices_.address(),
            "DBUS_SYSTEM_BUS_ADDRESS=" + logind_.address(), "PULSE_SERVER=unix:/nonexistent/pulse",
            "QT_QPA_PLATFORM=xcb", (application() / "tavrinolex").string()},
        home_.path() / "tavrinolex.log");
  }

  void TearDown() override {
    for (const pid_t pid : running_program(application() / "tavrinolex")) kill(pid, SIGKILL);
  }

  peers::TempDir home_{"tvx-upde2e-"};
  peers::TempDir install_{"tvx-upde2e-app-"};
  peers::TempDir served_{"tvx-upde2e-srv-"};
  upgrade_test::UpdateServer server_{served_.path()};
  upgrade_test::SigningKey key_;
  platform_test::NotificationsMock notices_{"body body-markup actions icon-static"};
  platform_test::LogindMock logind_;
  std::unique_ptr<peers::Process> program_;
};

TEST_F(UpgradeEndToEnd, CommandFourteenDownloadsInstallsAndRelaunchesTheNewVersion) {
  fs::copy(TVX_BUNDLE_DIR, application(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  make_offer();
  write_settings();
  fs::create_directories(home_.path() / "Downloads");
  start();
  std::optional<std::string> main;
  ASSERT_TRUE(wait_for([&] { return (main = visible_window("^Tavrinolex$")).has_value(); }, 30s))
      << upgrade_test::read_file(home_.path() / "tavrinolex.log");
  ASSERT_TRUE(wait_for([&] { return settings().value("Version").toDouble() == 0.1; }, 10s));
  const pid_t first = program_->pid();

  // The main menu opens on a right click; its first submenu's second item is command 14.
  // Keys reach a menu only once it is mapped.
  const int shown = mapped_windows();
  peers::run_program({"xdotool", "mousemove", "--window", *main, "60", "60", "click", "3"});
  ASSERT_TRUE(wait_for([&] { return mapped_windows() > shown; }, 10s)) << "no main menu";
  peers::run_program({"xdotool", "key", "Down", "Right"});
  ASSERT_TRUE(wait_for([&] { return mapped_windows() > shown + 1; }, 10s)) << "no submenu";
  peers::run_program({"xdotool", "key", "Down", "Return"});
  // The check's progress window bears the details window's name and may still be mapped when the details window is:
  // a key sent to it is lost. The details window is the taller one, which holds the news.
  std::optional<std::string> details;
  ASSERT_TRUE(wait_for(
      [&] {
        const std::vector<std::string> windows = windows_by("--name", "^Tavrinolex Update$", false);
        if (windows.size() != 2) return false;
        const std::string taller = window_height(windows[0]) > window_height(windows[1]) ? windows[0] : windows[1];
        const std::vector<std::string> visible = windows_by("--name", "^Tavrinolex Update$", true);
        if (std::find(visible.begin(), visible.end(), taller) == visible.end()) return false;
        details = taller;
        return true;
      },
      20s))
      << upgrade_test::read_file(home_.path() / "tavrinolex.log");
  EXPECT_EQ(server_.requests_for("English.html"), 1);
  peers::run_program({"xdotool", "windowfocus", "--sync", *details, "key", "space"});

  std::optional<std::string> question;
  ASSERT_TRUE(wait_for([&] { return (question = visible_window("^Install Tavrinolex$")).has_value(); }, 60s))
      << upgrade_test::read_file(home_.path() / "tavrinolex.log");
  EXPECT_TRUE(fs::exists(home_.path() / "Downloads" / "Tavrinolex-9.0.tar.xz"));
  peers::run_program({"xdotool", "windowfocus", "--sync", *question, "key", "space"});

  ASSERT_TRUE(wait_for([&] { return settings().value("Version").toDouble() == 9.0; }, 90s))
      << upgrade_test::read_file(home_.path() / "tavrinolex.log");
  const std::vector<pid_t> now = running_program(application() / "tavrinolex");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now.front(), first);
  EXPECT_FALSE(program_->running());
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(install_.path())) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"Tavrinolex"});
  EXPECT_NE(upgrade_test::read_file(application() / "Contents" / "Info.json").find("9.0"), std::string::npos);
}

TEST_F(UpgradeEndToEnd, ChecksByItselfSoonAfterLaunchWhenTheLastCheckIsAWeekOld) {
  fs::copy(TVX_BUNDLE_DIR, application(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  offer_news();
  write_settings(QDateTime::currentDateTimeUtc().addDays(-7));
  start();
  // Nobody touches the program: the details window comes up by itself.
  ASSERT_TRUE(wait_for([] { return visible_window("^Tavrinolex Update$").has_value(); }, 40s))
      << upgrade_test::read_file(home_.path() / "tavrinolex.log");
  EXPECT_EQ(server_.requests_for("currver.mf"), 1);
  EXPECT_EQ(server_.requests_for("English.html"), 1);
  EXPECT_EQ(server_.requests_for("Tavrinolex-9.0.tar.xz"), 0);
}

}  // namespace
