// NMainWindow: the controller of the main window and the hub of the application. It makes the phone
// core (settings, SIP manager, call history, call lines), becomes the window's delegate, routes the commands
// of the window's controls and menus, switches between keypad and call view, fades the window, shows the protocol
// light and the dock badge, posts the desktop notices, and leads the application's launch and quit
// (nmain_window_app.cpp).
//
// Main thread only; no operation takes the stack's lock or may be called with it held. The controller owns the
// window, the controllers and the notice and tray layers; the quit controller is the caller's and must outlive it.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "app/MainWindow/address_book_seam.h"
#include "app/MainWindow/dial_entries_service.h"
#include "app/MainWindow/nalert.h"
#include "app/MainWindow/npostponed_action.h"
#include "app/MainWindow/tavrinolex_application.h"
#include "app/PhoneWindows/npreferences_window.h"
#include "app/PhoneWindows/nspy_question_window.h"
#include "app/Upgrade/nupgrade.h"
#include "app/Widgets/nmenu_button.h"
#include "app/Widgets/ntransp_wnd.h"
#include "phone/history_seams.h"
#include "phone/line_seams.h"
#include "phone/nsip_call_actions.h"
#include "phone/nsip_call_events.h"
#include "phone/nsip_seams.h"
#include "phone/phone_core.h"
#include "platform/quit_controller.h"

class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QSystemTrayIcon;

namespace platform {
class DesktopNotifications;
class IdleInhibitor;
class NAppHelp;
class QtMainThread;
class SleepWatch;
class UserDefaults;
}  // namespace platform

namespace media {
class NTonesPlayer;
class SoundDevice;
}  // namespace media

namespace phone {
class DesktopAnnouncer;
class NCalls;
class NLines;
class NPreferences;
class NSIP;
class NTraceLog;
}  // namespace phone

namespace app {

class MainWindowDialEntries;
class NDelayedButton;
class NTranspView;
struct PhoneControls;

class NMainWindow : public QObject,
                    public NTranspWndDelegate,
                    public NAlertDelegate,
                    public phone::MainWindowNotices,
                    public phone::LinesWindow,
                    public phone::HistoryWindow,
                    public phone::CallActionsWindow,
                    public phone::CallEventsWindow,
                    public NMenuButtonDelegate {
  Q_OBJECT

 public:
  struct Launch {
    QStringList arguments;
    // The application folder (Contents/Resources/... below it).
    QString application_folder;
    QDBusConnection session_bus = QDBusConnection::sessionBus();
    QDBusConnection system_bus = QDBusConnection::systemBus();
  };
  // Bits of the dock state.
  static constexpr unsigned kMissedCalls = 1;
  static constexpr unsigned kVoiceMail = 2;

  // awakeFromNib: the layout "MainWindow" and the controllers.
  NMainWindow(platform::QuitController& quit, Launch launch, QObject* parent = nullptr);
  ~NMainWindow() override;

  // The application's life (nmain_window_app.cpp).
  void applicationDidFinishLaunching();
  platform::QuitController::TerminateReply applicationShouldTerminate();
  void applicationWillTerminate();
  void TerminateNow();
  // Relaunches the application from the path at exit; asks to quit 0.3 s later.
  void Restart(const QString& application_path);
  void AddDockState(unsigned bits);
  void RemoveDockState(unsigned bits);
  unsigned DockState() const { return iDockState; }
  // The picture name of the badge of a dock state; empty for the plain icon.
  static QString DockBadgeName(unsigned state);

  // The dial entries and the application object's category (nmain_window_dial_entries.cpp).
  void applicationWillFinishLaunching();
  void getUrl(const QString& url);
  void DialServiceMsg(const QString& text);
  TavrinolexApplication& Application() { return *application_; }

  // Controls and views (nmain_window.cpp).
  QWidget* Window() const;
  NAlert& Alert() { return *iAlert; }
  phone::NSIP& SIP() { return core_->manager(); }
  phone::NLines& Lines() { return core_->lines(); }
  phone::NCalls& Calls() { return core_->calls(); }
  platform::UserDefaults& defaults() { return *defaults_; }
  QMenu& MainMenu() { return *main_menu_; }
  void DisplayProtocol(int logged_in);
  void FadeWindowOut(bool out, bool close);
  float Alpha() const { return iAlpha; }
  void HideMe();
  void Unhide();
  // 1 keypad, 2 call view, 0 the other one; false when nothing changed.
  bool ChangeViewIntoKey(int view);
  void FastChangeViewIntoKey(int view) override;
  bool CallViewShown() const;
  bool InAB() override;
  QString version() const;
  QString version2() const;

  // The command table (nmain_window_commands.cpp), by the sender's "tag".
  void Action(QObject* sender);
  // Enables and checks the menu's items as it opens.
  void validateMenuItems(QMenu& menu);

  // Notices (notices.cpp).
  void SendEventToGrowl(const QString& name, const QString& title, const QString& description) override;
  void SendEventToGrowlWithImage(const QString& name, const QString& title, const QString& description,
                                 const QString& image) override;

  // NTranspWndDelegate.
  bool KeyPressed(char16_t c, QKeyEvent* event) override;
  void PasteOnWindow(QObject* sender) override;
  void StatusUpClicked() override;
  // NAlertDelegate.
  void AlertButtonPressed(int button_tag, NAlert& alert) override;
  // phone::LinesWindow.
  void IncommingCallNoticication() override;
  void CancelUserAttentionRequest() override {}
  void EndEditing() override {}
  QString DialFieldText() const override;
  void SetBackSpaceHidden(bool hidden) override;
  // phone::HistoryWindow.
  void AddDockState(int bit) override { AddDockState(static_cast<unsigned>(bit)); }
  void RemoveDockState(int bit) override { RemoveDockState(static_cast<unsigned>(bit)); }
  void CallAnyServer(const QString& number, const QString& address) override;
  void CallTheNumber(const QString& number, const QString& account) override {
    CallTheNumberUseServer(number, account);
  }
  // phone::CallActionsWindow.
  void StartRemoteVideoAnimation() override {}
  void ChangeConnectionTypeAction2(int code, phone::NLine& line) override;
  // phone::CallEventsWindow: a transfer request goes to the application object, which asks ConfirmReferRequest.
  void CallDialDirect(const QString& refer_to, const phone::ServerPtr& server, const QString& referred_by,
                      int call_id) override;
  void CallTransfer() override;
  // NMenuButtonDelegate: the Dialled list for tag 75, the Missed list for tag 76, else none.
  std::unique_ptr<QMenu> GetButtonMenuFor(NMenuButton* button) override;

  // Dialling (nmain_window_dialling.cpp, nmain_window_transfer.cpp). The name kDialNotCall only fills the dial line.
  static constexpr const char* kDialNotCall = "*dial_not_call*";
  // The history's number of a call to a local-network peer without an account.
  static constexpr const char* kP2PNumber = "P2PvdCTX";
  // The dial entry of other programs: true when the dial line took the number (and, unless the name is
  // kDialNotCall, the call was placed); a failure is kept for the next login unless `postponed`.
  bool CallTheNumber(const QString& number, const QString& name, bool postponed);
  bool SmsTheNumber(const QString& number, const QString& name, const QString& body, bool postponed);
  // Fills the dial line (CallTheNumber:useServer:): true when the account was logged in and taken.
  bool CallTheNumberUseServer(const QString& number, const QString& server);
  void CallTheComposedNumber(const QString& text);
  void AnswerCallPressed();
  void HangUpPressed();
  QString UseCallForwardFor(const QString& number) const;
  // Redials a history entry {number, server, name}.
  void CallLastNumberFromMenu(const QVariantMap& entry);
  // The redial menu's title of an entry, before "&" is doubled.
  static QString RedialTitle(const QVariantMap& entry);
  void CallVoicemail();
  void CheckPostponedActions();
  const std::vector<NPostponedAction>& PostponedActions() const { return iPostponedActions; }
  // A transfer request: confirmed at once with advAutoRefer, else asked in a window-modal question.
  bool ConfirmReferRequest(const QString& target, const phone::ServerPtr& server, const QString& referred_by,
                           int call_id);
  // The address book, not owned (NoAddressBook until one is given); it must outlive the window.
  void SetAddressBook(AddressBookSeam* address_book) {
    iAB = address_book != nullptr ? address_book : &no_address_book_;
  }
  // The preferences' voice mail setting for an account (DefineVMForServer:), wired by the owner.
  void SetDefineVMForServer(std::function<void(const phone::ServerPtr&)> define) {
    define_vm_for_server_ = std::move(define);
  }

  // Keypad and sound controls (keypad.cpp, audio_controls.cpp).
  void FuncKeyPressed(char16_t key) override;
  void BackspacePressed();
  void DelayedAction(NDelayedButton* button);
  void SetCallViewButtonsState();
  // Plays the key tones ("h" for "#", "a" for "*"); the tone player on outputN until replaced.
  void SetKeyTonePlayer(std::function<void(char)> player);
  void SetVolumeIndicator();
  static QString VolumePictureFor(int value);
  void ChangeVolume();
  void ChangeVolumeAction();
  void ChangeMute(bool mute);
  void SwitchOutput();
  void Recording(QObject* sender);
  void IndicateRecording(bool on);
  bool IsRecording() const;
  void StopRecording();
  // The recordings folder, made when missing; empty without a music or documents folder.
  static QString RecordingsFolder();

 public slots:
  void LoggingChangeNotification();
  void MuteChangeNotification(bool muted);
  // The idle-sleep veto follows the calls; with autoPanelSwitch so do the call view and the recording.
  void CallStateChangeNotification(bool up);

 private:
  struct ReferRequest {
    QString target;
    phone::ServerPtr server;
    QString referred_by;
    int call_id = 0;
  };
  void set_up_dialling();
  void bring_phone_to_front();
  void FollowCallState(bool up);
  void VoiceMailAlertButtonPressed(int button_tag);
  void ReferConfirmation(bool accepted, const ReferRequest& request);
  bool CallTheNumberReferredBy(const QString& number, const QString& server, const QString& referred_by, int call_id);
  bool CallControlAction(int tag, QObject* sender);
  void set_up_phone_controls();
  void set_up_audio_controls();
  void play_key_tone(char16_t c);
  void dial_field_edited();
  void show_current_line();
  void show_volume();
  media::SoundDevice* sound_device();
  QAction* record_menu_item() const;
  void set_up_window();
  void set_up_menu();
  void set_up_tray();
  void show_status();
  void fade_tick();
  void select_tab(int index);
  void close_main_window();
  void start_terminate_after_delay();
  void UpdateDockState();
  void keep_on_screen();
  void install_dial_entry(DialEntriesService::Entry entry);
  void remove_plugin_entries();
  void register_url_schemes();
  void InstallPlugins();
  void CheckAutoLoginItems();
  // 0.5 s after launch: offers a crash report not offered yet unless ShowCrash is set; opens it modally.
  void CheckForCrash();
  // The crash and support report window, run modally; a null heading is the menu's command.
  void open_crash_log(const QString& heading);
  QString program_path() const;
  // The item of the application menu that shows and sets the login item.
  QAction* start_at_login_item() const;
  void open_support_page();
  upgrade::UpgradeSetting upgrade_setting();
  void end_modal(int code);
  QString picture_path(const QString& picture) const;
  void post_notice(const QString& image_path, const QString& title, const QString& description, bool critical);
  // Says where an unreadable settings document was kept, when one was met at the start.
  void tell_of_set_aside_settings();
  // windowWillClose: the main window's closing ends the application.
  bool eventFilter(QObject* watched, QEvent* event) override;

  platform::QuitController& quit_;
  Launch launch_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::unique_ptr<platform::QtMainThread> main_thread_;
  std::unique_ptr<platform::NAppHelp> app_help_;
  std::unique_ptr<phone::NTraceLog> trace_;
  std::unique_ptr<phone::DesktopAnnouncer> announcer_;
  phone::NSpyQuestionWindow questions_;
  std::unique_ptr<phone::PhoneCore> core_;
  // The core's parts as the window's files reach them.
  QPointer<phone::NPreferences> iPrefs;
  QPointer<phone::NSIP> iSIP;
  QPointer<phone::NCalls> iCalls;
  QPointer<phone::NSIPCallActions> call_actions_;
  QPointer<phone::NLines> iLines;
  QPointer<phone::NSIPCallEvents> call_events_;
  std::unique_ptr<phone::NPreferencesWindow> prefs_window_;
  std::unique_ptr<platform::DesktopNotifications> notices_;
  std::unique_ptr<platform::SleepWatch> sleep_watch_;
  std::unique_ptr<platform::IdleInhibitor> idle_inhibitor_;

  std::unique_ptr<NTranspWnd> iWindow;
  NTranspView* iMainView = nullptr;
  NTranspView* iAboutView = nullptr;
  QWidget* iMainDisplay = nullptr;
  QStackedWidget* iMainTabView = nullptr;
  QWidget* iKeyView = nullptr;
  QWidget* iCallView = nullptr;
  QLabel* status_text_ = nullptr;
  std::unique_ptr<NAlert> iAlert;
  std::unique_ptr<QMenu> main_menu_;
  QMenu* iDockMenu = nullptr;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<TavrinolexApplication> application_ = std::make_unique<TavrinolexApplication>(*this);
  std::unique_ptr<MainWindowDialEntries> dial_entries_;
  std::unique_ptr<DialEntriesService> dial_service_;

  float iAlpha = 0;
  QTimer fade_timer_;
  bool fade_out_ = false;
  bool fade_close_ = false;
  qint64 iMyProcess = 0;
  unsigned iDockState = 0;
  QString restart_from_;  // gRestartFrom: empty, no relaunch
  bool logging_off_ = false;
  bool terminated_ = false;

  NoAddressBook no_address_book_;
  AddressBookSeam* iAB = &no_address_book_;
  std::function<void(const phone::ServerPtr&)> define_vm_for_server_;
  phone::ServerPtr voice_mail_account_;
  std::vector<NPostponedAction> iPostponedActions;
  QTimer postponed_timer_;
  std::unique_ptr<PhoneControls> controls_;
  std::unique_ptr<media::NTonesPlayer> iTonesPlayer;
  std::function<void(char)> key_tone_;
};

}  // namespace app
