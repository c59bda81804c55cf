// The main window's set-up, one call per part, and its frame: the layout, the protocol light, view switching and
// fading.
#include "app/MainWindow/nmain_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QStackedWidget>

#include "app/MainWindow/main_window_tags.h"
#include "app/MainWindow/window_texts.h"
#include "app/Widgets/named_image.h"
#include "app/Widgets/npicture_button.h"
#include "app/Widgets/ntransp_view.h"
#include "app/Widgets/view_tag.h"
#include "command_table.h"
#include "contacts/FileTransfer/nfile_transfer.h"
#include "contacts/SMS/sms_tab.h"
#include "dialling.h"
#include "engine/calls/phone_config.h"
#include "engine/media/settings/setting_keys.h"
#include "life_cycle.h"
#include "notices_and_dock.h"
#include "phone/desktop_announcer.h"
#include "phone/line_keys.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "phone/ntrace.h"
#include "phone_tab.h"
#include "platform/app_help.h"
#include "platform/main_thread.h"
#include "platform/secret_store.h"
#include "platform/user_defaults.h"
#include "ui_MainWindow.h"

namespace app {

namespace {

// A fade takes 1 / 0.04 = 25 steps of 20 ms, about half a second.
constexpr int kFadeTickMs = 20;
constexpr float kFadeStep = 0.04F;
constexpr int kSlideMs = 300;

}  // namespace

// The order of the calls matters, since each part is given parts made before it: the window
// connects to a line of the core, the phone tab takes views of the layout, and the life cycle,
// last, takes references to the window, the dock and the commands.
NMainWindow::NMainWindow(platform::QuitController& quit, Launch launch, QObject* parent)
    : QObject(parent), quit_(quit), launch_(std::move(launch)) {
  // Must come before set_up_window(), which loads its pictures by name.
  SetPicturesFolder(launch_.application_folder + QStringLiteral("/Contents/Resources/Pictures"));
  set_up_core();
  set_up_preferences_window();
  dock_ = std::make_unique<NoticesAndDock>(
      NoticesAndDock::Services{launch_.application_folder, launch_.session_bus, *defaults_, [this] { Unhide(); }});
  set_up_window();
  commands_ = std::make_unique<CommandTable>(*this);
  dock_->SetUpTray();
  set_up_phone_tab();
  set_up_address_book_tab();
  set_up_messages_tab();
  set_up_dialling();
  set_up_life_cycle();
}

NMainWindow::~NMainWindow() {
  // Keeps the window from calling back into a controller that is being taken apart.
  if (iWindow != nullptr) iWindow->setDelegate(nullptr);
  // The preferences window works on the core's preferences, so it goes while the core is still
  // there.
  prefs_window_.reset();
  // The event thread may wait for the main loop: no work waits while the manager goes.
  main_thread_->begin_quit();
}

void NMainWindow::set_up_core() {
  defaults_ = std::make_unique<platform::UserDefaults>(platform::UserDefaults::standard_path());
  main_thread_ = std::make_unique<platform::QtMainThread>();
  app_help_ = std::make_unique<platform::NAppHelp>(launch_.application_folder);
  trace_ = std::make_unique<phone::NTraceLog>();
  announcer_ = std::make_unique<phone::DesktopAnnouncer>(launch_.session_bus);
  // files_ and messages_tab_ need each other. files_ comes first because the tab takes its
  // pointer; the history is looked up only when asked for, as messages_tab_ does not exist yet.
  files_ = std::make_unique<contacts::NFileTransfer>(
      contacts::NFileTransfer::Services{*defaults_,
                                        [this]() -> contacts::NAllSMS& { return messages_tab_->history(); },
                                        &phone::NSIP::LoggedServers,
                                        &phone::NSIPCommands::SendFileMessage,
                                        {}});
  // The window and its tabs are made later. The lambda tests iWindow first, so the messages tab
  // counts as not on view until then.
  messages_tab_ = std::make_unique<contacts::SmsTab>(contacts::SmsTab::Services{
      *defaults_, launch_.session_bus,
      [this] { return iWindow != nullptr && iWindow->isVisible() && iMainTabView->currentIndex() == kMessagesTab; },
      [this](QObject* sign) { Action(sign); }, files_.get()});
  core_ = std::make_unique<phone::PhoneCore>(
      phone::PhoneCore::Services{*defaults_, *main_thread_, std::make_shared<platform::SecretStore>(),
                                 launch_.application_folder, *trace_, *app_help_},
      phone::PhoneCore::Window{this, this, this, this, this, announcer_.get()});
  // The address book is made here, between the core's two steps; until then each of its seams is the empty stand-in
  // and the window's is NoAddressBook.
  core_->Connect(phone::PhoneCore::AddressBook{.presence = messages_tab_->presence(),
                                               .messages = messages_tab_->messages(),
                                               .files = files_.get(),
                                               .watcher_questions = &questions_});
  core_->manager().RegisterForLoggingChangeNotification(&messages_tab_->history());
}

// The transport is passed as a function, so that the preferences read the value in force when they
// ask and not the one at set-up. A restart asked for there starts the same application folder
// again.
void NMainWindow::set_up_preferences_window() {
  phone::NPreferencesWindow::Services prefs{core_->preferences(),
                                            *defaults_,
                                            std::make_shared<platform::SecretStore>(),
                                            [this] { Restart(launch_.application_folder); },
                                            [] { return gPhoneConfig.transport; },
                                            {},
                                            {}};
  prefs_window_ = std::make_unique<phone::NPreferencesWindow>(std::move(prefs));
}

void NMainWindow::set_up_phone_tab() {
  phone_tab_ =
      std::make_unique<PhoneTab>(PhoneTab::Services{*this, core_->lines(), core_->actions(), core_->manager(),
                                                    core_->preferences(), *defaults_, *main_thread_, *app_help_},
                                 PhoneTab::Views{iMainView, iKeyView, iCallView});
  // The call view is hidden already, so no view changes here. With the automatic switch on, the
  // call still sets the window's key reporting to off, as fits the key view.
  FastChangeViewIntoKey(1);
}

void NMainWindow::set_up_address_book_tab() {
  address_book_tab_ = std::make_unique<contacts::AddressBookPart>(
      contacts::AddressBookPart::Services{*defaults_, this, *this}, *iMainTabView);
}
void NMainWindow::set_up_messages_tab() { messages_tab_->SetUpPane(iMainTabView->widget(kMessagesTab), iMainView); }

void NMainWindow::set_up_dialling() {
  dialling_ = std::make_unique<Dialling>(Dialling::Services{*this, core_->manager(), core_->calls(), core_->lines(),
                                                            core_->actions(), core_->events(), *defaults_});
  SetDefineVMForServer([this](const phone::ServerPtr& server) {
    if (server != nullptr) prefs_window_->DefineVMForServer(*server);
  });
}

void NMainWindow::set_up_life_cycle() {
  life_ = std::make_unique<LifeCycle>(LifeCycle::Services{*this, *iWindow, *iMainView, quit_, launch_, *defaults_,
                                                          *main_thread_, *core_, *dock_, *commands_, *application_});
}

void NMainWindow::set_up_window() {
  iWindow = std::make_unique<NTranspWnd>();
  Ui_MainWindow layout;
  layout.setupUi(iWindow.get());
  iWindow->setObjectName(QStringLiteral("MainWindow"));
  iWindow->setDelegate(this);
  // Lets eventFilter() see the window's close.
  iWindow->installEventFilter(this);
  iMainView = layout.mainView;
  iMainTabView = layout.mainTabView;
  iKeyView = layout.keyView;
  iCallView = layout.callView;
  status_text_ = layout.statusText;
  iAlert = std::make_unique<NAlert>(NAlert::Views{iMainView, iMainTabView, layout.alertView, layout.alertMessage,
                                                  layout.alertInfo, layout.alertButton1, layout.alertButton2});
  iMainView->SetImage(NamedImage(QStringLiteral("window2")));
  layout.mainDisplay->setPixmap(NamedImage(QStringLiteral("win2")));
  layout.closeButton->setImage(NamedImage(QStringLiteral("close_off")));
  layout.minButton->setImage(NamedImage(QStringLiteral("min_off")));
  layout.keypadButton->setImage(NamedImage(QStringLiteral("keyb2_out")));
  for (QAbstractButton* button :
       {static_cast<QAbstractButton*>(layout.closeButton), static_cast<QAbstractButton*>(layout.minButton),
        static_cast<QAbstractButton*>(layout.keypadButton)})
    connect(button, &QAbstractButton::clicked, this, [this, button] { Action(button); });
  iWindow->SetStatusRect(status_text_->geometry());
  // The window starts fully transparent; FadeWindowOut(false, false) brings it in after launch.
  iWindow->setWindowOpacity(0);
  // Exactly one of the call and key views may be unhidden. The switching reads the current view
  // from isHidden(), so this sets its starting state.
  iCallView->hide();
  DisplayProtocol(0);
  connect(core_->lines().line0(), &phone::NLine::keyChanged, this, [this](const QString& key) {
    if (key == phone::line_key::kStatus) ShowStatus();
  });
  auto* quit_key = new QShortcut(QKeySequence::Quit, iWindow.get());
  // The quit key works whichever window of the application has the focus.
  quit_key->setContext(Qt::ApplicationShortcut);
  connect(quit_key, &QShortcut::activated, &quit_, &platform::QuitController::RequestQuit);
  connect(&fade_timer_, &QTimer::timeout, this, &NMainWindow::fade_tick);
  set_up_about_view();
}

void NMainWindow::set_up_about_view() {
  iAboutView = new NTranspView();
  // A click closes the view but must not delete it, since it is shown again later. The main
  // window, its parent, deletes it.
  iAboutView->setAttribute(Qt::WA_DeleteOnClose, false);
  iAboutView->setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  iAboutView->setAttribute(Qt::WA_TranslucentBackground);
  iAboutView->SetImage(NamedImage(QStringLiteral("about")));
  iAboutView->resize(NamedImage(QStringLiteral("about")).size());
  iAboutView->SetMouseClickWillClose(true);
  auto* about_text = new QLabel(iAboutView);
  about_text->setGeometry(0, 96, iAboutView->width(), 48);
  about_text->setAlignment(Qt::AlignCenter);
  about_text->setStyleSheet(QStringLiteral("color: white;"));
  about_text->setText(
      QStringLiteral("%1 %2\n%3").arg(platform::TextFor(WindowTexts(), "Tavrinolex"), version(), version2()));
  // setParent() without flags would clear them and embed the view in the main window; passing them
  // keeps it a window of its own.
  iAboutView->setParent(iWindow.get(), iAboutView->windowFlags());
}

void NMainWindow::ShowStatus() {
  status_text_->setText(core_->lines().line0()->valueForKey(phone::line_key::kStatus).toString());
}

// The quit request waits for the next turn of the loop, so the close event is finished before a
// quit asks its question or hides the window. The event itself is passed on, not held back.
bool NMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == iWindow.get() && event->type() == QEvent::Close)
    QTimer::singleShot(0, &quit_, &platform::QuitController::RequestQuit);
  return QObject::eventFilter(watched, event);
}

QWidget* NMainWindow::Window() const { return iWindow.get(); }

// The transport counts only while an account is logged in: 0 gives light_2 under any transport,
// while 1 or more gives light_3 with TLS and light_1 otherwise. A layout without the light is left
// alone.
void NMainWindow::DisplayProtocol(int logged_in) {
  auto* light = qobject_cast<QLabel*>(viewWithTag(iMainView, MainWindowTag::kProtocolLight));
  if (light == nullptr) return;
  const char* picture = "light_2";
  const char* tip = "SIPoff";
  if (logged_in > 0) {
    const bool tls = gPhoneConfig.transport == engine::PHONE_TRANSPORT_TLS;
    picture = tls ? "light_3" : "light_1";
    tip = tls ? "TLSon" : "SIPon";
  }
  light->setPixmap(NamedImage(QString::fromLatin1(picture)));
  light->setProperty("picture", QString::fromLatin1(picture));
  light->setToolTip(platform::TextFor(WindowTexts(), tip));
}

// Starts from full or zero opacity, whatever the window shows now, and replaces a running fade
// together with its direction and ending. The close flag matters only when fading out: the window
// is then closed instead of hidden.
void NMainWindow::FadeWindowOut(bool out, bool close) {
  if (iWindow == nullptr) return;
  iAlpha = out ? 1.0F : 0.0F;
  fade_out_ = out;
  fade_close_ = close;
  fade_timer_.start(kFadeTickMs);
}

void NMainWindow::fade_tick() {
  iAlpha += fade_out_ ? -kFadeStep : kFadeStep;
  // The first tick of a fade-in gives 0.04, above the 0.01 limit below, so it is not taken for the
  // end of a fade-out. That limit is not 0 because 25 float steps down from 1 need not land on 0
  // exactly.
  if (iAlpha > 1.0F) {
    iWindow->setWindowOpacity(1.0);
    fade_timer_.stop();
  } else if (iAlpha < 0.01F) {
    iWindow->setWindowOpacity(0);
    fade_timer_.stop();
    if (fade_close_) {
      // Sends a close event, which eventFilter() turns into a quit request.
      iWindow->close();
    } else {
      HideMe();
    }
  } else {
    iWindow->setWindowOpacity(iAlpha);
  }
}

// Hides dialogs and the about view along with the main window; Unhide() brings back the main
// window alone.
void NMainWindow::HideMe() {
  if (auto* minimise = qobject_cast<NPictureButton*>(viewWithTag(iMainView, MainWindowTag::kMinimise)))
    minimise->setImage(NamedImage(QStringLiteral("min_off")));
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
}

void NMainWindow::Unhide() {
  if (iWindow == nullptr) return;
  iWindow->makeKeyAndOrderFront();
  iWindow->activateWindow();
  FadeWindowOut(false, false);
}

// isHidden() tells of the view's own state, so the answer holds even while the whole window is
// hidden; isVisible() would then be false for both views.
bool NMainWindow::CallViewShown() const { return !iCallView->isHidden(); }

// Slides to the key view (1), the call view (2) or the other one (0). Returns true only after a
// finished slide; false means that the view was already up or that the request was queued behind a
// running slide.
bool NMainWindow::ChangeViewIntoKey(int view) {
  if (sliding_) {
    // There is one place in the queue, so the last request made during a slide wins.
    queued_view_ = QueuedView{view, false};
    return false;
  }
  // Resolved after the queue test: a queued 0 is worked out when the slide has ended, and so means
  // the view opposite to the one then shown.
  if (view == 0) view = CallViewShown() ? 1 : 2;
  const bool to_call_view = view == 2;
  // Set before the test for a view already up, so key reporting follows the request even when
  // nothing moves.
  iWindow->ReportKeyEvents(to_call_view);
  QWidget* incoming = to_call_view ? iCallView : iKeyView;
  QWidget* leaving = to_call_view ? iKeyView : iCallView;
  if (leaving->isHidden()) return false;
  if (auto* button = qobject_cast<NPictureButton*>(viewWithTag(iMainView, MainWindowTag::kKeypad)))
    button->setImage(NamedImage(QString::fromLatin1(to_call_view ? "keyb_out" : "keyb2_out")));
  const QRect frame = leaving->geometry();
  // Both views move down by one height. With a frame at y 100 and 200 high, the incoming view goes
  // from -100 to 100 and the leaving one from 100 to 300.
  incoming->setGeometry(frame.translated(0, -frame.height()));
  incoming->show();
  auto* slide = new QParallelAnimationGroup(this);
  for (auto [view_to_move, end] :
       {std::pair{incoming, frame}, std::pair{leaving, frame.translated(0, frame.height())}}) {
    auto* move = new QPropertyAnimation(view_to_move, "geometry", slide);
    move->setDuration(kSlideMs);
    move->setEndValue(end);
    slide->addAnimation(move);
  }
  // The wait runs the loop: a switch asked for meanwhile waits for the slide's end.
  QEventLoop wait;
  connect(slide, &QAbstractAnimation::finished, &wait, &QEventLoop::quit);
  sliding_ = true;
  slide->start(QAbstractAnimation::DeleteWhenStopped);
  wait.exec();
  // Must be cleared before run_queued_view(), which would otherwise only put the request back into
  // the queue.
  sliding_ = false;
  leaving->hide();
  // The leaving view ended below the frame; it is put back once hidden, so that its geometry is
  // right for the next switch.
  leaving->setGeometry(frame);
  if (to_call_view) SetCallViewButtonsState();
  run_queued_view();
  return true;
}

void NMainWindow::run_queued_view() {
  if (!queued_view_.has_value()) return;
  const QueuedView queued = *queued_view_;
  // Emptied before the switch, which may run a loop of its own and take in a new request.
  queued_view_.reset();
  if (queued.fast) {
    FastChangeViewIntoKey(queued.view);
  } else {
    ChangeViewIntoKey(queued.view);
  }
}

// The automatic switch, without a slide: it does nothing when the user has turned the setting off,
// while ChangeViewIntoKey() does not look at the setting. A request queued during a slide comes
// back here and is tested again.
void NMainWindow::FastChangeViewIntoKey(int view) {
  if (!defaults_->boolean(setting::kAutoPanelSwitch)) return;
  if (sliding_) {
    queued_view_ = QueuedView{view, true};
    return;
  }
  const bool to_call_view = view == 2;
  iWindow->ReportKeyEvents(to_call_view);
  QWidget* incoming = to_call_view ? iCallView : iKeyView;
  QWidget* leaving = to_call_view ? iKeyView : iCallView;
  if (leaving->isHidden()) return;
  incoming->setGeometry(leaving->geometry());
  incoming->show();
  leaving->hide();
}

bool NMainWindow::InAB() { return iMainTabView->currentIndex() == kAddressBookTab; }

QString NMainWindow::version() const { return QStringLiteral(TVX_BUNDLE_LEVEL_VERSION); }

// Takes the text up to the first space, so "1.2 rest" gives "1.2"; a text without a space is
// returned whole.
QString NMainWindow::version2() const { return QStringLiteral(TVX_BUNDLE_GET_INFO).section(QLatin1Char(' '), 0, 0); }

void NMainWindow::SelectTab(TabPage page) { iMainTabView->setCurrentIndex(page); }

void NMainWindow::PasteOnWindow(QObject* sender) {
  (void)sender;
  // Blanks and line ends around a copied number are dropped, and a clipboard with nothing else in
  // it leaves the lines untouched.
  const QString text = QGuiApplication::clipboard()->text().trimmed();
  if (text.isEmpty()) return;
  // The line the keys would dial on, as typing does: the status line shows no number.
  phone::NLine* line = core_->lines().GetDialLine();
  if (line == nullptr) return;
  core_->lines().SetState(phone::LnStateDialing, nullptr, *line);
  line->setValue(text, phone::line_key::kDial);
}

void NMainWindow::StatusUpClicked() {
  const int logged = static_cast<int>(phone::NSIP::LoggedServers().size());
  // With fewer than two accounts logged in there is no other one to change to.
  if (logged < 2 || core_->lines().CurrentLine() == nullptr) return;
  // Builds the registered text for the present count with its second placeholder empty, then drops
  // the last character. The account changes only if the line's status contains the result, so a
  // click while the status tells of something else does nothing.
  QString registered = platform::TextFor(WindowTexts(), "MWRegAs").arg(logged).arg(QString());
  registered.chop(1);
  if (core_->lines().CurrentLine()->valueForKey(phone::line_key::kStatus).toString().contains(registered))
    core_->lines().CurrentLine()->ChangeServer(phone::NLine::kKeyDown, true);
}

}  // namespace app
