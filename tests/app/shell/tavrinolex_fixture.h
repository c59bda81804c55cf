// The program under test as a person meets it: started under Xvfb with fresh HOME and XDG folders, private session
// and system buses (the notification daemon and logind of python3-dbusmock), read through xdotool and screenshots.
#pragma once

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
#include <optional>
#include <sstream>
#include <thread>

#include "logind_mock.h"
#include "notifications_mock.h"
#include "peers/kamailio.h"
#include "peers/process.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"

namespace shell_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls until `done` holds or the limit passes; whether it held.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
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

  // Starts the program; its exit status goes into a file of its own.
  void start() {
    const std::filesystem::path runtime = home_.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string command =
        std::string("\"") + TVX_BUNDLE_DIR + "/tavrinolex\"; echo $? > \"" + (home_.path() / "status").string() + "\"";
    program_ = std::make_unique<peers::Process>(
        std::vector<std::string>{
            "env", "HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + config().string(),
            "XDG_CACHE_HOME=" + (home_.path() / "cache").string(), "XDG_DATA_HOME=" + (home_.path() / "data").string(),
            "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=" + notices_.address(),
            "DBUS_SYSTEM_BUS_ADDRESS=" + logind_.address(), "PULSE_SERVER=" + pulse_server_, "QT_QPA_PLATFORM=xcb",
            "sh", "-c", command},
        log_path());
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
  // The sound server the program reaches; none unless a test starts one.
  std::string pulse_server_ = "unix:/nonexistent/pulse";
};

}  // namespace shell_test
