// The main window controller's test fixtures: the window under Xvfb over a settings file in a fresh folder, with
// python3-dbusmock's notification daemon on a private session bus and its logind on a private system bus; and the
// same with one account logged in at a real kamailio.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QWindow>

#include "app/MainWindow/nmain_window.h"
#include "app/Widgets/view_tag.h"
#include "engine/calls/main_looper.h"
#include "engine/calls/phone_config.h"
#include "gui_wait.h"
#include "logind_mock.h"
#include "notifications_mock.h"
#include "peers/kamailio.h"
#include "peers/temp_dir.h"
#include "phone/nsip.h"
#include "platform/user_defaults.h"

namespace shell_test {

using app::NMainWindow;
using platform::QuitController;

// The warnings logged while it lives.
class LoggedWarnings {
 public:
  // Texts go only to the list, not on to the previous handler, until the destructor puts that one
  // back; two of these must therefore end in reverse order of creation.
  LoggedWarnings() { previous_ = qInstallMessageHandler(&LoggedWarnings::record); }
  ~LoggedWarnings() { qInstallMessageHandler(previous_); }
  // Static, as Qt's handler is a plain function with no object to write to. Nothing here empties
  // it, so texts stay for a later instance in the same process.
  static inline QStringList lines;

 private:
  static void record(QtMsgType, const QMessageLogContext&, const QString& text) { lines.append(text); }
  QtMessageHandler previous_ = nullptr;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // Runs once folder_ is made and before a SetUp asks for the settings path, so that path falls in
  // the fresh folder.
  MainWindowTest() {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
      qputenv(name, QByteArray::fromStdString((folder_.path() / name).string()));
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
  }

  // The settings file of the window about to be made holds these accounts.
  void write_accounts(const QJsonArray& accounts) const {
    // Has to run before MainWindowTest::SetUp makes the window. Opening for writing truncates the
    // file, so sipArray is then its only key.
    const QString path = platform::UserDefaults::standard_path();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"sipArray", accounts}}).toJson());
  }

  void SetUp() override {
    NMainWindow::Launch launch;
    launch.application_folder = QStringLiteral(TVX_BUNDLE_DIR);
    launch.session_bus = notices_.bus();
    launch.system_bus = logind_.bus();
    window_ = std::make_unique<NMainWindow>(quit_, launch);
    quit_.SetShouldTerminate([this] { return window_->applicationShouldTerminate(); });
    // The end of the program is only counted here: the test process goes on after WillTerminate.
    QObject::connect(&quit_, &QuitController::WillTerminate, [this] { ++terminations_; });
    window_->Unhide();
    EXPECT_TRUE(app_test::wait_until([&] { return window_->Window()->isVisible() && window_->Alpha() >= 1.0F; }));
  }

  template <typename View = QWidget>
  View* tagged(int tag) const {
    return qobject_cast<View*>(app::viewWithTag(window_->Window(), tag));
  }
  QStackedWidget* tabs() const { return window_->Window()->findChild<QStackedWidget*>(QStringLiteral("mainTabView")); }
  // In the quit countdown button 1 cancels and button 2 quits without waiting for the end.
  QAbstractButton* alert_button(int tag) const {
    for (auto* button : window_->Window()->findChildren<QAbstractButton*>(QStringLiteral("alertButton%1").arg(tag)))
      return button;
    return nullptr;
  }
  QString alert_info() const { return window_->Window()->findChild<QLabel*>(QStringLiteral("alertInfo"))->text(); }
  // The action carrying the tag in the main menu.
  QAction* menu_item(int tag) const {
    // An action without the property reads as tag 0. A tag can change on use, as 97 and 96 do for
    // stay on top, so search for the one it has now.
    for (QAction* item : window_->MainMenu().findChildren<QAction*>())
      if (item->property("tag").toInt() == tag) return item;
    return nullptr;
  }
  QColor light_pixel() const {
    const QImage shot = window_->Window()->grab().toImage();
    const QLabel* light = tagged<QLabel>(93);
    // geometry() is relative to the label's parent, so the point is right while that parent starts
    // at the window's origin.
    return shot.pixelColor(light->geometry().center());
  }
  // Lets timers and D-Bus go on meanwhile, which a plain sleep would stall.
  static void run_for(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  peers::TempDir folder_{"tvx-window-"};
  platform_test::NotificationsMock notices_{"body body-markup actions icon-static"};
  platform_test::LogindMock logind_;
  QuitController quit_;
  // Declared after quit_ and the mocks, so it is destroyed before what it was built from.
  std::unique_ptr<NMainWindow> window_;
  int terminations_ = 0;
};

// With one account logged in at a real kamailio.
class LoggedInWindowTest : public MainWindowTest {
 protected:
  // The order matters: the server's port goes into the account, the account must be in the file
  // before the window is made, and only then is the launch finished and the login awaited.
  void SetUp() override {
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    engine::set_listen_address("127.0.0.1");
    write_accounts({QJsonObject{
        {"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(kamailio_->port())}, {"active", true}}});
    MainWindowTest::SetUp();
    window_->applicationDidFinishLaunching();
    ASSERT_TRUE(wait_for_login());
  }
  bool wait_for_login() {
    QElapsedTimer timer;
    timer.start();
    while (phone::NSIP::LoggedServers().isEmpty() && timer.elapsed() < 15000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !phone::NSIP::LoggedServers().isEmpty();
  }
  // Asks the registrar's own table, so it tells the server's view and not what the window
  // believes.
  bool bound() const { return kamailio_->rpc("ul.dump").find("alice") != std::string::npos; }

  std::unique_ptr<peers::Kamailio> kamailio_;
};

}  // namespace shell_test
