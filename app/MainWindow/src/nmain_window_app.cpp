// The application's life: launch, the quit decision with its countdown, the exit and the relaunch, the dock badge.
#include <unistd.h>

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <csignal>

#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
#include "app/Support/bundle_info.h"
#include "app/Support/plugin_install.h"
#include "app/Upgrade/nupgrade_downloader.h"
#include "app/Widgets/named_image.h"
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

constexpr int kNetWaitMs = 10000;
constexpr int kNobodyLoggedInMs = 1000;
constexpr int kUnregisterWaitMs = 5000;
constexpr int kRestartDelayMs = 300;
constexpr int kCheckForCrashMs = 500;
constexpr int kUpgradeCheckDelayMs = 1000;

}  // namespace

// The listeners register before the phone starts, so that they hear the first login. The upgrade
// and crash checks run from timers, 1 s and 0.5 s later, and do not hold up the launch.
void NMainWindow::applicationDidFinishLaunching() {
  install_dial_entry(DialEntriesService::Entry::Dialer);
  install_dial_entry(DialEntriesService::Entry::Services);
  install_dial_entry(DialEntriesService::Entry::Scripting);
  qunsetenv("TMPDIR");
  iDockState = 0;
  register_url_schemes();
  iWindow->makeKeyAndOrderFront();
  FadeWindowOut(false, false);
  iAlert->SetDelegate(this);
  install_dial_entry(DialEntriesService::Entry::AddressBook);
  // A write to a socket or pipe whose other end has closed then returns an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Kept for the relaunch helper, see applicationWillTerminate().
  iMyProcess = getpid();
  notices_->QueryCapabilities();
  tell_of_set_aside_settings();
  iSIP->RegisterForLoggingChangeNotification(this);
  iSIP->RegisterForLoggingChangeNotification(iPrefs.get());
  iSIP->RegisterForMuteChangeNotification(this);
  iSIP->RegisterForCallChangeNotification(this);
  phone::NTrace::OpenTraceFile(true, 0);
  defaults_->set(QStringLiteral("LastStartPath"), launch_.application_folder);
  QTimer::singleShot(kUpgradeCheckDelayMs, this,
                     [this] { upgrade::NUpgradeDownloader::CheckForUpgrade(upgrade_setting()); });
  sleep_watch_ = std::make_unique<platform::SleepWatch>(launch_.system_bus);
  connect(sleep_watch_.get(), &platform::SleepWatch::GoingToSleep, iSIP.get(), &phone::NSIP::GoingToSleep);
  connect(sleep_watch_.get(), &platform::SleepWatch::WakeUp, iSIP.get(), &phone::NSIP::WakeUp);
  iLines->line0()->Start();
  InstallPlugins();
  idle_inhibitor_ = std::make_unique<platform::IdleInhibitor>(launch_.system_bus);
  // The lines' states, not the call notices, tell every start and end of a call: an answered outgoing call is told
  // before its line counts it, and a hang-up of our own is told by nothing else.
  for (int slot = 1; slot < 6; ++slot)
    connect(iLines->line(slot), &phone::NLine::stateChanged, this, [this] {
      // The inhibitor goes before the lines are released at exit, hence the test. The calls are
      // counted afresh on each change, so starts and ends need not be paired.
      if (idle_inhibitor_ != nullptr) idle_inhibitor_->SetCallsActive(iLines->NumberOfCalls());
    });
  QTimer::singleShot(kCheckForCrashMs, this, &NMainWindow::CheckForCrash);
  CheckAutoLoginItems();
  show_status();
  // A launch at login starts the phone 10 s later, and the lines show the wait only if some
  // account is active. Any other launch starts it at once.
  if (platform::LaunchedAtLogin(launch_.arguments)) {
    if (iSIP->AnyActiveServers()) iLines->ShowNetWait();
    QTimer::singleShot(kNetWaitMs, iSIP.get(), &phone::NSIP::Start);
  } else {
    iSIP->Start();
  }
  defaults_->set(QStringLiteral("Version"), BundleLevelVersion().toDouble());
  defaults_->synchronize();
  keep_on_screen();
}

QString NMainWindow::program_path() const { return launch_.application_folder + QStringLiteral("/tavrinolex"); }

void NMainWindow::InstallPlugins() {
  const QString source = launch_.application_folder + QStringLiteral("/Contents/Frameworks/TvxPlugin.bundle");
  if (QFileInfo(source).isDir()) InstallPlugin(source, PluginFolder());
}

void NMainWindow::CheckAutoLoginItems() {
  // Both must hold: a launch by hand shows the window even when starts at login are hidden.
  if (platform::StartsHidden() && platform::LaunchedAtLogin(launch_.arguments)) {
    HideMe();
    return;
  }
  if (QAction* item = start_at_login_item()) item->setChecked(platform::WillStartAtLogin(program_path()));
}

void NMainWindow::CallStateChangeNotification(bool up) { FollowCallState(up); }

void NMainWindow::keep_on_screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  QPoint origin = iWindow->pos();
  // right() is the last column inside the area: with 0 to 1919 and a window 400 wide at x 1700,
  // 2100 exceeds 1919 and x becomes 1519. The left limit comes after, so a window wider than the
  // screen keeps its left edge in view.
  if (origin.x() + iWindow->width() > area.right()) origin.setX(area.right() - iWindow->width());
  origin.setX(std::max(origin.x(), area.left()));
  origin.setY(std::max(origin.y(), area.top()));
  iWindow->move(origin);
}

// Answers Later on every path; the final reply comes from TerminateNow(), or from the alert's
// button 1, which calls the quit off. DisplayQuitMessage() stands last in the condition because it
// shows the question; if another alert is up it returns false and the quit goes on unasked.
platform::QuitController::TerminateReply NMainWindow::applicationShouldTerminate() {
  if (!phone::NSIP::LoggedServers().isEmpty()) {
    if (iWindow != nullptr && iWindow->isVisible() && defaults_->boolean(QStringLiteral("askQuit")) &&
        restart_from_.isEmpty() && iAlert->DisplayQuitMessage())
      return platform::QuitController::TerminateReply::Later;
    qInfo("Logging off... ");
    iSIP->Stop();
    close_main_window();
    start_terminate_after_delay();
    return platform::QuitController::TerminateReply::Later;
  }
  close_main_window();
  qInfo("Releasing resources...");
  // The pause of the quit without accounts, on a timer so that the loop keeps drawing.
  logging_off_ = true;
  QTimer::singleShot(kNobodyLoggedInMs, this, &NMainWindow::TerminateNow);
  return platform::QuitController::TerminateReply::Later;
}

// Tag 0 is the quit question and tag 1 the voice mail one. The end of the countdown also arrives
// here, as a press of the second button.
void NMainWindow::AlertButtonPressed(int button_tag, NAlert& alert) {
  if (alert.Tag() == 1) VoiceMailAlertButtonPressed(button_tag);
  if (alert.Tag() != 0) return;
  if (button_tag == 2) {
    iSIP->Stop();
    start_terminate_after_delay();
  } else if (button_tag == 1) {
    quit_.ReplyToShouldTerminate(false);
  }
}

// Five seconds is the longest wait: LoggingChangeNotification() ends it sooner once no account is
// logged in. TerminateNow() does nothing until logging_off_ is set.
void NMainWindow::start_terminate_after_delay() {
  logging_off_ = true;
  qInfo("Releasing resources...");
  QTimer::singleShot(kUnregisterWaitMs, this, &NMainWindow::TerminateNow);
}

void NMainWindow::close_main_window() {
  if (iWindow == nullptr) return;
  iWindow->setDelegate(nullptr);
  // Hiding sends no close event, so eventFilter() does not request a second quit.
  iWindow->hide();
}

void NMainWindow::TerminateNow() {
  // Only once, and only for a quit that waits for it.
  if (terminated_ || !logging_off_) return;
  terminated_ = true;
  iSIP->StopNow();
  quit_.ReplyToShouldTerminate(true);
}

void NMainWindow::LoggingChangeNotification() {
  const int logged = static_cast<int>(phone::NSIP::LoggedServers().size());
  DisplayProtocol(logged);
  postponed_timer_.start();
  if (iSIP->IsStopped() && logged == 0) TerminateNow();
}

void NMainWindow::applicationWillTerminate() {
  StopRecording();
  iMainTabView->setCurrentIndex(0);
  remove_plugin_entries();
  sleep_watch_.reset();
  idle_inhibitor_.reset();
  iLines->Release();
  // Work still queued for this window must not run once its parts are gone.
  main_thread_->cancel_delayed_for(this);
  phone::NTrace::CloseTraceFile();
  qInfo("%s has been terminated.", qPrintable(WindowText("Tavrinolex")));
  if (restart_from_.isEmpty()) return;
  // The helper comes from the folder of the running application, while restart_from_ may name
  // another one, as after an upgrade. Started detached, it outlives this process, whose id it is
  // given. Without a helper the new program is started directly.
  const QString relaunch = launch_.application_folder + QStringLiteral("/Contents/Resources/relaunch");
  if (QFileInfo(relaunch).isExecutable()) {
    QProcess::startDetached(relaunch, {restart_from_, QString::number(iMyProcess)});
  } else {
    QProcess::startDetached(restart_from_ + QStringLiteral("/tavrinolex"), {});
  }
}

upgrade::UpgradeSetting NMainWindow::upgrade_setting() {
  return {defaults_.get(), launch_.application_folder, [this](const QString& path) { Restart(path); },
          launch_.session_bus};
}

void NMainWindow::Restart(const QString& application_path) {
  // Set before the request, because applicationShouldTerminate() reads it to skip the question and
  // applicationWillTerminate() to relaunch.
  restart_from_ = application_path;
  QTimer::singleShot(kRestartDelayMs, &quit_, &platform::QuitController::RequestQuit);
}

// Only two bits count: both set give tvx_mc_vm, clearing kMissedCalls then gives tvx_vm, and
// clearing both gives an empty name.
QString NMainWindow::DockBadgeName(unsigned state) {
  switch (state & (kMissedCalls | kVoiceMail)) {
    case kMissedCalls:
      return QStringLiteral("tvx_mc");
    case kVoiceMail:
      return QStringLiteral("tvx_vm");
    case kMissedCalls | kVoiceMail:
      return QStringLiteral("tvx_mc_vm");
    default:
      return {};
  }
}

void NMainWindow::AddDockState(unsigned bits) {
  iDockState |= bits;
  UpdateDockState();
}

void NMainWindow::RemoveDockState(unsigned bits) {
  iDockState &= ~bits;
  UpdateDockState();
}

void NMainWindow::UpdateDockState() {
  const QString badge = DockBadgeName(iDockState);
  // A state made only of other bits has no badge; the icon then stays as it was.
  if (iDockState != 0 && badge.isEmpty()) {
    qWarning("Dock icon wrong state");
    return;
  }
  const QPixmap picture = badge.isEmpty() ? QPixmap() : NamedImage(badge);
  if (!badge.isEmpty() && picture.isNull()) return;
  // With no state left, the empty icon takes the badge off the windows, while the tray goes back
  // to its window2 picture.
  const QIcon icon = badge.isEmpty() ? QIcon() : QIcon(picture);
  QApplication::setWindowIcon(icon);
  if (tray_ != nullptr) tray_->setIcon(icon.isNull() ? QIcon(NamedImage(QStringLiteral("window2"))) : icon);
}

// Without a tray host tray_ stays null, which UpdateDockState() allows for.
void NMainWindow::set_up_tray() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    qInfo("%s", qPrintable(WindowText("NoTrayHost")));
    return;
  }
  tray_ = std::make_unique<QSystemTrayIcon>(QIcon(NamedImage(QStringLiteral("window2"))));
  tray_->setToolTip(WindowText("Tavrinolex"));
  tray_->setContextMenu(iDockMenu);
  connect(tray_.get(), &QSystemTrayIcon::activated, this, &NMainWindow::Unhide);
  tray_->show();
}

}  // namespace app
