// Starting the program under test and looking at it through the X server.
#include "program_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "peers/run_program.h"

namespace shell_test {

// A file that is missing or can't be opened reads as an empty string; program_pid() and
// exit_status() rely on that to mean "nothing there".
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// limit. The limit is checked only between rounds, so a slow `done` can overrun it.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    // processEvents returns at once when nothing is pending, so the sleep below is what paces the
    // loop.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::unique_ptr<peers::Baresip> start_tester(const peers::Kamailio& kamailio) {
  peers::BaresipOptions options;
  options.registrar = "127.0.0.1:" + std::to_string(kamailio.port());
  options.auto_answer = true;
  options.sip_trace = true;
  auto baresip = peers::Baresip::start(options);
  if (baresip == nullptr) return nullptr;
  // Waits until kamailio's location table shows the user, since a started baresip can't be called
  // through it before that.
  if (!wait_for([&] { return kamailio.rpc("ul.dump").find("tester") != std::string::npos; }, 10s)) return nullptr;
  return baresip;
}

// A failed ASSERT leaves only this function, so a caller that must not go on has to check for the
// fatal failure itself.
void Tavrinolex::write_settings(const QJsonObject& settings) const {
  std::filesystem::create_directories(settings_file().parent_path());
  QFile file(QString::fromStdString(settings_file().string()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(settings).toJson());
}

QJsonArray Tavrinolex::alice_at(int port) {
  return {QJsonObject{{"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(port)}, {"active", true}}};
}

std::vector<std::string> Tavrinolex::environment() const {
  const std::filesystem::path runtime = home_.path() / "runtime";
  std::filesystem::create_directories(runtime);
  // The XDG rules want the runtime folder open to its owner alone (0700).
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // No desktop of the machine's own: xdg-mime and xdg-open read only the test's folders.
  return {"env",
          "HOME=" + home_.path().string(),
          "XDG_CONFIG_HOME=" + config().string(),
          "XDG_CACHE_HOME=" + cache().string(),
          "XDG_DATA_HOME=" + (home_.path() / "data").string(),
          "XDG_DATA_DIRS=" + (home_.path() / "system").string(),
          "XDG_RUNTIME_DIR=" + runtime.string(),
          "DBUS_SESSION_BUS_ADDRESS=" + notices_.address(),
          "DBUS_SYSTEM_BUS_ADDRESS=" + logind_.address(),
          "PULSE_SERVER=" + pulse_server_,
          "QT_QPA_PLATFORM=xcb",
          "XDG_CURRENT_DESKTOP=",
          "DESKTOP_SESSION="};
}

std::string Tavrinolex::program() { return std::string(TVX_BUNDLE_DIR) + "/tavrinolex"; }

void Tavrinolex::start(const std::vector<std::string>& arguments) {
  // A status left by an earlier start would otherwise be taken for this run's.
  std::filesystem::remove(home_.path() / "status");
  std::string command = "\"" + program() + "\"";
  // The arguments join the shell line unquoted, so one with spaces or shell characters must come
  // already quoted.
  for (const std::string& argument : arguments) command += " " + argument;
  // The shell outlives the program to write its status, which also keeps the program its child, as
  // program_pid() needs. A death by signal 11 is written as 139 (128 + 11).
  command += "; echo $? > \"" + (home_.path() / "status").string() + "\"";
  std::vector<std::string> argv = environment();
  argv.insert(argv.end(), {"sh", "-c", command});
  program_ = std::make_unique<peers::Process>(argv, log_path());
}

peers::ProgramResult Tavrinolex::run(const std::vector<std::string>& argv) const {
  std::vector<std::string> command = environment();
  command.insert(command.end(), argv.begin(), argv.end());
  return peers::run_program(command);
}

// `env` turns into `sh` under the same process id, so the first child of that process is the
// program.
int Tavrinolex::program_pid() const {
  if (program_ == nullptr) return 0;
  const std::string children =
      read_file("/proc/" + std::to_string(program_->pid()) + "/task/" + std::to_string(program_->pid()) + "/children");
  return children.empty() ? 0 : std::stoi(children);
}

// The redirection creates the file before the number is written, so an empty file counts as still
// running too.
std::optional<int> Tavrinolex::exit_status() const {
  const std::string text = read_file(home_.path() / "status");
  if (text.empty()) return std::nullopt;
  return std::stoi(text);
}

std::optional<std::string> Tavrinolex::window_named(const std::string& pattern) const {
  const std::string found = peers::run_program({"xdotool", "search", "--onlyvisible", "--name", pattern}).output;
  if (found.empty()) return std::nullopt;
  // xdotool prints one id per line and the first is taken: "123\n456\n" gives "123".
  return found.substr(0, found.find('\n'));
}

std::optional<std::string> Tavrinolex::own_window_named(const std::string& pattern) const {
  const int pid = program_pid();
  if (pid == 0) return std::nullopt;
  // Without --all, xdotool would accept a window matching either the process id or the name.
  const std::string found = peers::run_program({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                                std::to_string(pid), "--name", pattern})
                                .output;
  if (found.empty()) return std::nullopt;
  return found.substr(0, found.find('\n'));
}

std::string Tavrinolex::describe_windows() {
  return peers::run_program({"sh", "-c",
                             "for w in $(xdotool search --onlyvisible --class .); do echo \"$w pid $(xdotool "
                             "getwindowpid $w 2>/dev/null) '$(xdotool getwindowname $w)'\"; done"})
      .output;
}

int Tavrinolex::mapped_windows() {
  const std::string found = peers::run_program({"xdotool", "search", "--onlyvisible", "--class", "."}).output;
  // Each id ends with a newline, so the newlines count the windows.
  return static_cast<int>(std::count(found.begin(), found.end(), '\n'));
}

QColor Tavrinolex::pixel(const std::string& window, QPoint at) {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(std::stoul(window)).toImage();
  // A point outside the window gives an invalid colour, whose channels are 0, so is_green() is
  // false for it.
  return shot.valid(at) ? shot.pixelColor(at) : QColor();
}

bool Tavrinolex::is_green(const QColor& colour) {
  // The caps on red and blue keep out bright mixtures: (40, 200, 60) passes, while yellow (230,
  // 200, 40) fails on red.
  return colour.green() > 150 && colour.red() < 100 && colour.blue() < 120;
}

}  // namespace shell_test
