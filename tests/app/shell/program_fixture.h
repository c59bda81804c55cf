// The program as a person meets it, for the end-to-end tests: started under the tests' Xvfb with private session and
// system buses (python3-dbusmock's notification daemon and logind) and fresh HOME and XDG folders, its settings
// written beforehand, its windows found and looked at through the X server.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QPoint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "logind_mock.h"
#include "notifications_mock.h"
#include "peers/baresip.h"
#include "peers/kamailio.h"
#include "peers/process.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"

namespace shell_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read_file(const std::filesystem::path& path);

// Polls until `done` holds or the limit passes, serving the test's own events; whether it held.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Starts baresip registered at the kamailio as "tester", answering at once, with its SIP trace; none when it does not
// start or register in time. The caller owns it.
std::unique_ptr<peers::Baresip> start_tester(const peers::Kamailio& kamailio);

class Tavrinolex : public ::testing::Test {
 protected:
  std::filesystem::path config() const { return home_.path() / "config"; }
  std::filesystem::path cache() const { return home_.path() / "cache"; }
  std::filesystem::path settings_file() const { return config() / "com.qelm.Tavrinolex" / "com.qelm.Tavrinolex.json"; }

  void write_accounts(const QJsonArray& accounts) const { write_settings({{"sipArray", accounts}}); }
  // Replaces the settings document by these values.
  void write_settings(const QJsonObject& settings) const;
  // One active account of user "alice" at 127.0.0.1:port.
  static QJsonArray alice_at(int port);

  // The program's environment as the leading words of an `env` command: fresh folders, the private buses, no sound
  // server, the tests' X server.
  std::vector<std::string> environment() const;
  static std::string program();
  // Starts the program with these arguments; its exit status goes into a file of its own.
  void start(const std::vector<std::string>& arguments = {});
  // Runs `argv` in the program's environment to its end.
  peers::ProgramResult run(const std::vector<std::string>& argv) const;
  // The program's own process id (the shell that started it is its parent); 0 when not running.
  int program_pid() const;

  std::filesystem::path log_path() const { return home_.path() / "tavrinolex.log"; }
  std::string log() const { return read_file(log_path()); }
  std::optional<int> exit_status() const;

  // The X id of a mapped window of the program whose name matches the pattern (the main window by default).
  std::optional<std::string> window_named(const std::string& pattern) const;
  std::optional<std::string> main_window() const { return window_named("^Tavrinolex$"); }
  // The same, among the windows of the program's own process only (by their _NET_WM_PID).
  std::optional<std::string> own_window_named(const std::string& pattern) const;
  // Each mapped window of the display as "id pid 'name'", for failure messages.
  static std::string describe_windows();
  // How many windows are mapped on the display, a menu that pops up among them.
  static int mapped_windows();

  // The colour of the window's pixel (window coordinates).
  static QColor pixel(const std::string& window, QPoint at);
  static bool is_green(const QColor& colour);
  static constexpr QPoint kLightCentre{264, 52};

  peers::TempDir home_{"tvx-home-"};
  platform_test::NotificationsMock notices_{"body body-markup actions icon-static"};
  platform_test::LogindMock logind_;
  std::unique_ptr<peers::Process> program_;
  // The sound server the program reaches; none unless a test starts one.
  std::string pulse_server_ = "unix:/nonexistent/pulse";
};

}  // namespace shell_test
