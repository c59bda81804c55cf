// The program: a QApplication with the main window controller as the application's delegate. One copy runs per
// user: a later start hands its URL (or a request to show the window) to the running one and ends.
#include <QApplication>
#include <QTimer>

#include "app/CrashReport/crash_handler.h"
#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/running_copy.h"
#include "app/Widgets/caret_blink_limit.h"
#include "platform/quit_controller.h"

int main(int argc, char** argv) {
  // First, before any other thread starts.
  app::InstallCrashHandler(QStringLiteral(TVX_BUNDLE_LEVEL_VERSION));
  // A second start hands over before the application opens the display, and ends at once.
  if (app::HandToTheRunningCopy(app::CommandLine(argc, argv))) return 0;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrinolex"));
  QApplication::setQuitOnLastWindowClosed(false);
  // Before anything else connects: of two starts at once, the one that finds the name taken hands over and ends.
  QDBusConnection session_bus = QDBusConnection::sessionBus();
  if (!app::BecomeTheRunningCopy(session_bus, QApplication::arguments())) return 0;
  app::NMainWindow::Launch launch;
  launch.arguments = QApplication::arguments();
  launch.application_folder = QApplication::applicationDirPath();
  // A window at rest paints nothing: the caret stops blinking a while after the last input.
  app::CaretBlinkLimit caret;
  platform::QuitController quit;
  quit.InstallSignalHandlers();
  app::NMainWindow window(quit, launch);
  quit.SetShouldTerminate([&window] { return window.applicationShouldTerminate(); });
  QObject::connect(&quit, &platform::QuitController::WillTerminate, &window,
                   &app::NMainWindow::applicationWillTerminate);
  window.applicationWillFinishLaunching();
  QTimer::singleShot(0, &window, &app::NMainWindow::applicationDidFinishLaunching);
  return QApplication::exec();
}
