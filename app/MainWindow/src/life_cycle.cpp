// LifeCycle's launch, quit decision with its countdown, exit and relaunch.
#include "life_cycle.h"

#include <unistd.h>

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <csignal>

#include "app/MainWindow/main_window_tags.h"
#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
#include "app/Support/bundle_info.h"
#include "app/Support/plugin_install.h"
#include "app/Upgrade/nupgrade_downloader.h"
#include "app/Widgets/named_image.h"
#include "command_table.h"
#include "engine/media/settings/setting_keys.h"
#include "nmain_window_dial_entries.h"
#include "notices_and_dock.h"
#include "phone/nlines.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/ntrace.h"
#include "platform/autostart_entry.h"
#include "platform/desktop_notifications.h"
#include "platform/idle_inhibitor.h"
#include "platform/main_thread.h"
#include "platform/sleep_watch.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

// Carries the program from launch to exit. Launch registers the listeners before the phone starts,
// so that the first logins reach them. A quit is answered with Later, and the final yes comes from
// TerminateNow, reached by a timer or, sooner, by the last account logging off; logging_off_ opens
// that path and terminated_ closes it after one pass. A restart is a quit with restart_from_ set,
// which skips the question and makes applicationWillTerminate start the program again.
constexpr int kNetWaitMs = 10000;
constexpr int kNobodyLoggedInMs = 1000;
constexpr int kUnregisterWaitMs = 5000;
constexpr int kRestartDelayMs = 300;
constexpr int kCheckForCrashMs = 500;
constexpr int kUpgradeCheckDelayMs = 1000;

}  // namespace

LifeCycle::LifeCycle(Services services) : services_(services) {}

LifeCycle::~LifeCycle() = default;

void LifeCycle::applicationDidFinishLaunching() {
  phone::NSIP& sip = services_.core.manager();
  phone::NLines& lines = services_.core.lines();
  install_dial_entry(DialEntriesService::Entry::Dialer);
  install_dial_entry(DialEntriesService::Entry::Services);
  install_dial_entry(DialEntriesService::Entry::Scripting);
  qunsetenv("TMPDIR");
  services_.dock.ResetDockState();
  register_url_schemes();
  services_.frame.makeKeyAndOrderFront();
  services_.window.FadeWindowOut(false, false);
  services_.window.Alert().SetDelegate(&services_.window);
  install_dial_entry(DialEntriesService::Entry::AddressBook);
  // A write to a closed connection then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  my_process_ = getpid();
  services_.dock.QueryCapabilities();
  services_.dock.TellOfSetAsideSettings();
  sip.RegisterForLoggingChangeNotification(&services_.window);
  sip.RegisterForLoggingChangeNotification(&services_.core.preferences());
  sip.RegisterForMuteChangeNotification(&services_.window);
  sip.RegisterForCallChangeNotification(&services_.window);
  phone::NTrace::OpenTraceFile(true, 0);
  services_.defaults.set(setting::kLastStartPath, services_.launch.application_folder);
  QTimer::singleShot(kUpgradeCheckDelayMs, this,
                     [this] { upgrade::NUpgradeDownloader::CheckForUpgrade(UpgradeSetting()); });
  sleep_watch_ = std::make_unique<platform::SleepWatch>(services_.launch.system_bus);
  connect(sleep_watch_.get(), &platform::SleepWatch::GoingToSleep, &sip, &phone::NSIP::GoingToSleep);
  connect(sleep_watch_.get(), &platform::SleepWatch::WakeUp, &sip, &phone::NSIP::WakeUp);
  lines.line0()->Start();
  InstallPlugins();
  watch_calls_for_idle_sleep();
  QTimer::singleShot(kCheckForCrashMs, this, &LifeCycle::CheckForCrash);
  CheckAutoLoginItems();
  services_.window.ShowStatus();
  // At login the network may not be up yet, so the phone starts 10 seconds later; the wait is
  // shown when there is an active server to wait for.
  if (platform::LaunchedAtLogin(services_.launch.arguments)) {
    if (sip.AnyActiveServers()) lines.ShowNetWait();
    QTimer::singleShot(kNetWaitMs, &sip, &phone::NSIP::Start);
  } else {
    sip.Start();
  }
  services_.defaults.set(setting::kVersion, BundleLevelVersion().toDouble());
  services_.defaults.synchronize();
  keep_on_screen();
}

void LifeCycle::watch_calls_for_idle_sleep() {
  idle_inhibitor_ = std::make_unique<platform::IdleInhibitor>(services_.launch.system_bus);
  phone::NLines& lines = services_.core.lines();
  // The lines' states, not the call notices, tell every start and end of a call: an answered outgoing call is told
  // before its line counts it, and a hang-up of our own is told by nothing else.
  for (int slot = 1; slot < 6; ++slot)
    connect(lines.line(slot), &phone::NLine::stateChanged, this, [this, &lines] {
      // applicationWillTerminate drops the inhibitor before it releases the lines, so a state
      // change during that release finds none.
      if (idle_inhibitor_ != nullptr) idle_inhibitor_->SetCallsActive(lines.NumberOfCalls());
    });
}

QString LifeCycle::ProgramPath() const { return services_.launch.application_folder + QStringLiteral("/tavrinolex"); }

void LifeCycle::InstallPlugins() {
  const QString source = services_.launch.application_folder + QStringLiteral("/Contents/Frameworks/TvxPlugin.bundle");
  if (QFileInfo(source).isDir()) InstallPlugin(source, PluginFolder());
}

void LifeCycle::CheckAutoLoginItems() {
  if (platform::StartsHidden() && platform::LaunchedAtLogin(services_.launch.arguments)) {
    services_.window.HideMe();
    return;
  }
  if (QAction* item = services_.commands.StartAtLoginItem())
    item->setChecked(platform::WillStartAtLogin(ProgramPath()));
}

void LifeCycle::keep_on_screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  NTranspWnd& frame = services_.frame;
  // Past the right edge it comes back to end at it; past the left or the bottom edge it comes back to start or end
  // there (the drag itself keeps the top on screen).
  QPoint origin = frame.pos();
  // On an area 1920 wide that starts at 0, a window 400 wide at x 1700 would end at 2100, so it
  // moves to 1520.
  if (origin.x() + frame.width() > area.x() + area.width()) origin.setX(area.x() + area.width() - frame.width());
  // Coming after the right edge, this one wins for a window wider than the screen, whose left side
  // then stays in view.
  origin.setX(std::max(origin.x(), area.left()));
  if (origin.y() + frame.height() > area.y() + area.height()) origin.setY(area.y() + area.height() - frame.height());
  frame.move(origin);
}

// Every path answers Later, even with nobody logged in, so the quit stays open until
// ReplyToShouldTerminate is called. With accounts, that leaves them time to log off.
platform::QuitController::TerminateReply LifeCycle::applicationShouldTerminate() {
  if (!phone::NSIP::LoggedServers().isEmpty()) {
    // The question is put when the window is visible and the setting asks for it, but not for a
    // restart. Once it is up nothing has been stopped yet; QuitAlertButtonPressed goes on from
    // there.
    if (services_.frame.isVisible() && services_.defaults.boolean(setting::kAskQuit) && restart_from_.isEmpty() &&
        services_.window.Alert().DisplayQuitMessage())
      return platform::QuitController::TerminateReply::Later;
    qInfo("Logging off... ");
    services_.core.manager().Stop();
    close_main_window();
    start_terminate_after_delay();
    return platform::QuitController::TerminateReply::Later;
  }
  close_main_window();
  qInfo("Releasing resources...");
  // The pause of the quit without accounts, on a timer so that the loop keeps drawing.
  logging_off_ = true;
  QTimer::singleShot(kNobodyLoggedInMs, this, &LifeCycle::TerminateNow);
  return platform::QuitController::TerminateReply::Later;
}

void LifeCycle::QuitAlertButtonPressed(int button_tag) {
  if (button_tag == MainWindowTag::kAlertButton2) {
    services_.core.manager().Stop();
    start_terminate_after_delay();
  } else if (button_tag == MainWindowTag::kAlertButton1) {
    // Staying answers the open quit with false; the phone was not stopped for the question, so
    // there is nothing to start again.
    services_.quit.ReplyToShouldTerminate(false);
  }
}

// Gives the accounts up to 5 seconds to unregister; LoggedServersChanged can end the wait early
// when the last one is gone.
void LifeCycle::start_terminate_after_delay() {
  logging_off_ = true;
  qInfo("Releasing resources...");
  QTimer::singleShot(kUnregisterWaitMs, this, &LifeCycle::TerminateNow);
}

void LifeCycle::close_main_window() {
  services_.frame.setDelegate(nullptr);
  services_.frame.hide();
}

void LifeCycle::TerminateNow() {
  // Only once, and only for a quit that waits for it.
  if (terminated_ || !logging_off_) return;
  terminated_ = true;
  // After a timeout accounts may still be logged in, so the phone is stopped at once before the
  // reply lets the program exit.
  services_.core.manager().StopNow();
  services_.quit.ReplyToShouldTerminate(true);
}

void LifeCycle::LoggedServersChanged(int logged) {
  // The count can also reach 0 while the phone is running; IsStopped keeps that from ending the
  // program.
  if (services_.core.manager().IsStopped() && logged == 0) TerminateNow();
}

void LifeCycle::applicationWillTerminate() {
  services_.window.StopRecording();
  services_.window.SelectTab(NMainWindow::kPhoneTab);
  remove_plugin_entries();
  sleep_watch_.reset();
  idle_inhibitor_.reset();
  services_.core.lines().Release();
  services_.main_thread.cancel_delayed_for(&services_.window);
  // Closed after the lines are released, so that the trace file is still open while they are.
  phone::NTrace::CloseTraceFile();
  qInfo("%s has been terminated.", qPrintable(platform::TextFor(WindowTexts(), "Tavrinolex")));
  if (restart_from_.isEmpty()) return;
  const QString relaunch = services_.launch.application_folder + QStringLiteral("/Contents/Resources/relaunch");
  if (QFileInfo(relaunch).isExecutable()) {
    // The helper gets the new program's folder and this process's id; without a helper that can be
    // run, the program is started directly.
    QProcess::startDetached(relaunch, {restart_from_, QString::number(my_process_)});
  } else {
    QProcess::startDetached(restart_from_ + QStringLiteral("/tavrinolex"), {});
  }
}

upgrade::UpgradeSetting LifeCycle::UpgradeSetting() {
  // The callback holds this object, which therefore has to outlive any use of the setting.
  return {&services_.defaults, services_.launch.application_folder, [this](const QString& path) { Restart(path); },
          services_.launch.session_bus};
}

void LifeCycle::Restart(const QString& application_path) {
  // Set before the quit is requested, as applicationShouldTerminate and applicationWillTerminate
  // both read it. The delay lets the caller return before the quit begins.
  restart_from_ = application_path;
  QTimer::singleShot(kRestartDelayMs, &services_.quit, &platform::QuitController::RequestQuit);
}

}  // namespace app
