// NMainWindow: the controller of the main window. It makes the phone core (settings, SIP manager, call history, call
// lines) and the window's frame (nmain_window.cpp: the layout, the protocol light, fading, keypad and call view),
// and one part per concern, each owning its state in src/: the notices and dock (NoticesAndDock), the command table
// and main menu (CommandTable), the phone tab (PhoneTab), dialling and transfer (Dialling) and the application's life
// (LifeCycle). The operations below keep their names; most forward to the part that answers them. The tab
// pages of the address book, history, messages and peers come as parts of their own, selected by TabPage.
//
// Main thread only; no operation takes the stack's lock or may be called with it held. The controller owns the
// window, the core and the parts; the quit controller is the caller's and must outlive it.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/MainWindow/address_book_seam.h"
#include "app/MainWindow/nalert.h"
#include "app/MainWindow/npostponed_action.h"
#include "app/MainWindow/tavrinolex_application.h"
#include "app/PhoneWindows/npreferences_window.h"
#include "app/PhoneWindows/nspy_question_window.h"
#include "app/Widgets/nanim_button.h"
#include "app/Widgets/nmenu_button.h"
#include "app/Widgets/ntransp_wnd.h"
#include "contacts/Tab/address_book_part.h"
#include "contacts/Tab/contact_tab_window.h"
#include "phone/history_seams.h"
#include "phone/line_seams.h"
#include "phone/nsip_seams.h"
#include "phone/phone_core.h"
#include "platform/quit_controller.h"

class QLabel;
class QMenu;
class QStackedWidget;

namespace platform {
class NAppHelp;
class QtMainThread;
class UserDefaults;
}  // namespace platform

namespace contacts {
class NFileTransfer;
class SmsTab;
}  // namespace contacts

namespace phone {
class DesktopAnnouncer;
class NCalls;
class NLines;
class NPreferences;
class NSIP;
class NTraceLog;
}  // namespace phone

namespace app {

class CommandTable;
class Dialling;
class LifeCycle;
class NDelayedButton;
class NoticesAndDock;
class NTranspView;
class PhoneTab;

class NMainWindow : public QObject,
                    public NTranspWndDelegate,
                    public NAlertDelegate,
                    public phone::MainWindowNotices,
                    public phone::LinesWindow,
                    public phone::HistoryWindow,
                    public phone::CallActionsWindow,
                    public phone::CallEventsWindow,
                    public NMenuButtonDelegate,
                    public NAnimButtonDelegate,
                    public contacts::ContactTabWindow {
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
  // The pages of the window's tab view; the phone tab is PhoneTab, the others are to come as parts of their own.
  enum TabPage { kPhoneTab = 0, kAddressBookTab = 1, kHistoryTab = 2, kMessagesTab = 4, kPeersTab = 5 };

  // awakeFromNib: the layout "MainWindow" and the controllers.
  NMainWindow(platform::QuitController& quit, Launch launch, QObject* parent = nullptr);
  ~NMainWindow() override;

  // The application's life (LifeCycle).
  void applicationDidFinishLaunching();
  platform::QuitController::TerminateReply applicationShouldTerminate();
  void applicationWillTerminate();
  void TerminateNow();
  // Relaunches the application from the path at exit; asks to quit 0.3 s later.
  void Restart(const QString& application_path);
  // The dial entries (LifeCycle, nmain_window_dial_entries.cpp).
  void applicationWillFinishLaunching();
  void getUrl(const QString& url);
  void DialServiceMsg(const QString& text);
  TavrinolexApplication& Application() { return *application_; }

  // The dock (NoticesAndDock).
  void AddDockState(unsigned bits);
  void RemoveDockState(unsigned bits);
  unsigned DockState() const;
  // The picture name of the badge of a dock state; empty for the plain icon.
  static QString DockBadgeName(unsigned state);

  // The frame and its views (nmain_window.cpp).
  QWidget* Window() const;
  NAlert& Alert() { return *iAlert; }
  phone::NSIP& SIP() { return core_->manager(); }
  phone::NLines& Lines() { return core_->lines(); }
  phone::NCalls& Calls() { return core_->calls(); }
  platform::UserDefaults& defaults() { return *defaults_; }
  QMenu& MainMenu();
  void DisplayProtocol(int logged_in);
  void FadeWindowOut(bool out, bool close);
  float Alpha() const { return iAlpha; }
  void HideMe();
  void Unhide();
  // 1 keypad, 2 call view, 0 the other one; false when nothing changed. A switch asked for during a slide (the slide
  // runs the event loop) follows once it ends, the last one asked for only; false then.
  bool ChangeViewIntoKey(int view);
  void FastChangeViewIntoKey(int view) override;
  bool CallViewShown() const;
  bool InAB() override;
  void SelectTab(TabPage page);
  void ShowStatus();
  QString version() const;
  QString version2() const;

  // The command table (CommandTable), by the sender's "tag" (main_window_tags.h).
  void Action(QObject* sender);
  // Enables and checks the menu's items as it opens.
  void validateMenuItems(QMenu& menu);

  // Notices (NoticesAndDock).
  void SendEventToGrowl(const QString& name, const QString& title, const QString& description) override;
  void SendEventToGrowlWithImage(const QString& name, const QString& title, const QString& description,
                                 const QString& image) override;
  // The path of a picture of the application folder.
  QString PicturePath(const QString& picture) const;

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
  // NMenuButtonDelegate: for the keypad's buttons, the Dialled list for tag 75 and the Missed list for tag 76; else
  // none.
  std::unique_ptr<QMenu> GetButtonMenuFor(NMenuButton* button) override;
  // NAnimButtonDelegate, the new-message button: selects the messages tab and the conversation with a new message,
  // and hides the button.
  bool AnimButtonPressed(NAnimButton* button) override;
  // Shows the current line's peer in the Daylite application, by its name.
  void DaylitePressed();

  // Dialling and transfer (Dialling). The name kDialNotCall only fills the dial line.
  static constexpr const char* kDialNotCall = "*dial_not_call*";
  // The history's number of a call to a local-network peer without an account.
  static constexpr const char* kP2PNumber = "P2PvdCTX";
  // The dial entry of other programs: true when the dial line took the number (and, unless the name is
  // kDialNotCall, the call was placed); a failure is kept for the next login unless `postponed`.
  bool CallTheNumber(const QString& number, const QString& name, bool postponed);
  // The message goes to the address book's send at once: true when it went. Refused while an account is logged in,
  // the user is told so and it is not kept; with nobody logged in it is kept for the next login unless `postponed`.
  bool SmsTheNumber(const QString& number, const QString& name, const QString& body, bool postponed);
  // Fills the dial line (CallTheNumber:useServer:): true when the account was logged in and taken.
  bool CallTheNumberUseServer(const QString& number, const QString& server);
  void CallTheComposedNumber(const QString& text) override;
  void AnswerCallPressed();
  void HangUpPressed();
  QString UseCallForwardFor(const QString& number) const;
  // Redials a history entry {number, server, name}.
  void CallLastNumberFromMenu(const QVariantMap& entry);
  // The redial menu's title of an entry, before "&" is doubled.
  static QString RedialTitle(const QVariantMap& entry);
  void CallVoicemail();
  void CheckPostponedActions();
  const std::vector<NPostponedAction>& PostponedActions() const;
  // A transfer request: confirmed at once with advAutoRefer, else asked in a window-modal question.
  bool ConfirmReferRequest(const QString& target, const phone::ServerPtr& server, const QString& referred_by,
                           int call_id);
  // The address book, not owned (NoAddressBook until one is given); it must outlive the window.
  void SetAddressBook(AddressBookSeam* address_book);
  AddressBookSeam& AddressBook();
  // The preferences' voice mail setting for an account (DefineVMForServer:), wired by the owner.
  void SetDefineVMForServer(std::function<void(const phone::ServerPtr&)> define);

  // Keypad and sound controls (PhoneTab).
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
  // The command table dispatches to every part.
  friend class CommandTable;

  void set_up_core();
  void set_up_preferences_window();
  void set_up_window();
  void set_up_about_view();
  void set_up_phone_tab();
  void set_up_address_book_tab();
  void set_up_messages_tab();
  void set_up_dialling();
  void set_up_life_cycle();
  void fade_tick();
  void run_queued_view();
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
  // The messages tab; made before the core, which it serves, and kept past the window, whose widgets it fills.
  // Made before the messages tab, whose history answers offers through it; it reaches the history only later.
  std::unique_ptr<contacts::NFileTransfer> files_;
  std::unique_ptr<contacts::SmsTab> messages_tab_;
  std::unique_ptr<phone::PhoneCore> core_;
  std::unique_ptr<phone::NPreferencesWindow> prefs_window_;
  std::unique_ptr<NoticesAndDock> dock_;

  std::unique_ptr<NTranspWnd> iWindow;
  NTranspView* iMainView = nullptr;
  NTranspView* iAboutView = nullptr;
  QStackedWidget* iMainTabView = nullptr;
  QWidget* iKeyView = nullptr;
  QWidget* iCallView = nullptr;
  QLabel* status_text_ = nullptr;
  std::unique_ptr<NAlert> iAlert;
  float iAlpha = 0;
  QTimer fade_timer_;
  bool fade_out_ = false;
  bool fade_close_ = false;
  struct QueuedView {
    int view;
    bool fast;
  };
  bool sliding_ = false;
  std::optional<QueuedView> queued_view_;

  std::unique_ptr<TavrinolexApplication> application_ = std::make_unique<TavrinolexApplication>(*this);
  std::unique_ptr<CommandTable> commands_;
  std::unique_ptr<PhoneTab> phone_tab_;
  std::unique_ptr<contacts::AddressBookPart> address_book_tab_;
  std::unique_ptr<Dialling> dialling_;
  std::unique_ptr<LifeCycle> life_;
};

}  // namespace app
