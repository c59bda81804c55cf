// The program: a QApplication with the main window controller as the application's delegate.
#include <QApplication>
#include <QTimer>

#include "app/CrashReport/crash_handler.h"
#include "app/MainWindow/nmain_window.h"
#include "platform/quit_controller.h"

int main(int argc, char** argv) {
  // First, before any other thread starts.
  app::InstallCrashHandler(QStringLiteral(TVX_BUNDLE_LEVEL_VERSION));
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrinolex"));
  QApplication::setQuitOnLastWindowClosed(false);
  platform::QuitController quit;
  quit.InstallSignalHandlers();
  app::NMainWindow::Launch launch;
  launch.arguments = QApplication::arguments();
  launch.application_folder = QApplication::applicationDirPath();
  app::NMainWindow window(quit, launch);
  quit.SetShouldTerminate([&window] { return window.applicationShouldTerminate(); });
  QObject::connect(&quit, &platform::QuitController::WillTerminate, &window,
                   &app::NMainWindow::applicationWillTerminate);
  QTimer::singleShot(0, &window, &app::NMainWindow::applicationDidFinishLaunching);
  return QApplication::exec();
}
