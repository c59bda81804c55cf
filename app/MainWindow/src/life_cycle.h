// LifeCycle: the application's life as the main window leads it. It owns the launch (life_cycle.cpp), the quit
// decision with its wait for the accounts to log off, the exit and the relaunch, the sleep watch and the idle-sleep
// veto, the offer of a crash report (crash_offer.cpp) and the dial entries other programs call
// (nmain_window_dial_entries.cpp).
//
// Main thread only. Made and owned by the main window controller; everything it is given must outlive it.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "app/MainWindow/dial_entries_service.h"
#include "app/MainWindow/nmain_window.h"
#include "app/Upgrade/nupgrade.h"

class QAction;

namespace platform {
class IdleInhibitor;
class SleepWatch;
}  // namespace platform

namespace app {

class CommandTable;
class MainWindowDialEntries;
class NoticesAndDock;

class LifeCycle : public QObject {
 public:
  struct Services {
    // The views, the alert and the phone tab's recording.
    NMainWindow& window;
    NTranspWnd& frame;
    QWidget& main_view;
    platform::QuitController& quit;
    const NMainWindow::Launch& launch;
    platform::UserDefaults& defaults;
    platform::QtMainThread& main_thread;
    phone::PhoneCore& core;
    NoticesAndDock& dock;
    CommandTable& commands;
    TavrinolexApplication& application;
  };
  explicit LifeCycle(Services services);
  ~LifeCycle() override;

  // The window's operations of the same names (see nmain_window.h).
  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  platform::QuitController::TerminateReply applicationShouldTerminate();
  void applicationWillTerminate();
  void TerminateNow();
  void Restart(const QString& application_path);
  void getUrl(const QString& url);
  void DialServiceMsg(const QString& text);
  // The quit question's buttons: 2 logs off and quits, 1 goes on.
  void QuitAlertButtonPressed(int button_tag);
  // After a logging change: a quit that waits for the accounts ends once none is logged in.
  void LoggedServersChanged(int logged);

  // The crash and support report window, run modally; a null heading is the menu's command.
  void OpenCrashLog(const QString& heading);
  QString ProgramPath() const;
  upgrade::UpgradeSetting UpgradeSetting();

 private:
  void watch_calls_for_idle_sleep();
  void start_terminate_after_delay();
  void close_main_window();
  void keep_on_screen();
  void install_dial_entry(DialEntriesService::Entry entry);
  void remove_plugin_entries();
  void register_url_schemes();
  void InstallPlugins();
  void CheckAutoLoginItems();
  // 0.5 s after launch: offers a crash report not offered yet unless ShowCrash is set; opens it modally.
  void CheckForCrash();

  Services services_;
  std::unique_ptr<platform::SleepWatch> sleep_watch_;
  std::unique_ptr<platform::IdleInhibitor> idle_inhibitor_;
  std::unique_ptr<MainWindowDialEntries> dial_entries_;
  std::unique_ptr<DialEntriesService> dial_service_;
  qint64 my_process_ = 0;
  QString restart_from_;  // gRestartFrom: empty, no relaunch
  bool logging_off_ = false;
  bool terminated_ = false;
};

}  // namespace app
