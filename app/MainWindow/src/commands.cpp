// CommandTable's commands of the window's controls and menus, and the main menu (the skinned window's context menu).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QStackedWidget>
#include <QUrl>
#include <QWindow>

#include "app/MainWindow/main_window_tags.h"
#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
#include "app/PhoneWindows/ntrace_window.h"
#include "app/Upgrade/nupgrade_downloader.h"
#include "app/Widgets/named_image.h"
#include "app/Widgets/ntransp_view.h"
#include "command_table.h"
#include "contacts/SMS/sms_tab.h"
#include "dialling.h"
#include "engine/calls/presence.h"
#include "engine/media/settings/setting_keys.h"
#include "life_cycle.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "phone_tab.h"
#include "platform/autostart_entry.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

using Tag = CommandTag;

// A missing sender and one without the property both give 0.
int tag_of(const QObject* sender) { return sender != nullptr ? sender->property("tag").toInt() : 0; }

// One item of the main menu: its text key, tag, shortcut and picture.
struct MenuItem {
  const char* text_key;
  int tag;
  // An empty sequence means no shortcut; set_up_menu then does not add the action to the window.
  QKeySequence shortcut = {};
  bool checkable = false;
  const char* picture = nullptr;
};

// The tag goes on the submenu's own action, where StartAtLoginItem and PhoneTab's record_menu_item
// look for it to find the right submenu.
struct Submenu {
  const char* text_key;
  int tag;
  std::vector<MenuItem> items;
};

// Built on the first call and kept for the rest of the run. The presence items must carry
// consecutive tags from kFirstPresence to kLastPresence, because validateMenuItems and Action
// treat them as a range and convert them by a fixed offset.
const std::vector<Submenu>& main_menu_tree() {
  static const std::vector<Submenu> tree = {
      {"MenuTavrinolex",
       Tag::kApplicationMenu,
       {{"MenuAbout", Tag::kAbout},
        {"MenuUpdates", Tag::kUpdates},
        {"MenuPreferences", Tag::kPreferences, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"MenuStartAtLogin", Tag::kStartAtLogin, {}, true},
        {"MenuHide", Tag::kHide, QKeySequence(Qt::CTRL | Qt::Key_H)}}},
      {"MenuEdit", Tag::kEditMenu, {{"MenuPaste", Tag::kPaste, QKeySequence(QKeySequence::Paste)}}},
      {"MenuWindow",
       Tag::kWindowMenu,
       {{"MenuPhone", Tag::kPhone},
        {"MenuAddressBook", Tag::kAddressBook},
        {"MenuHistory", Tag::kHistory},
        {"MenuMissed", Tag::kMissed},
        {"MenuMessages", Tag::kMessages},
        {"MenuPeers", Tag::kPeers},
        {"MenuStayOnTop", Tag::kStayOnTop}}},
      {"MenuCall",
       Tag::kCallMenu,
       {{"MenuMute", Tag::kMute, {}, true},
        {"MenuDnd", Tag::kDoNotDisturb},
        {"MenuVoicemail", Tag::kVoiceMail},
        {"MenuRecord", Tag::kRecord, {}, false, "vdrecord"},
        {"MenuRecordings", Tag::kRecordings, {}, false, "vdplay"}}},
      {"MenuStatus",
       Tag::kStatusMenu,
       {{"MenuOnline", Tag::kFirstPresence, {}, true},
        {"MenuBusy", Tag::kFirstPresence + 1, {}, true},
        {"MenuBRB", Tag::kFirstPresence + 2, {}, true},
        {"MenuAway", Tag::kFirstPresence + 3, {}, true},
        {"MenuOnPhone", Tag::kFirstPresence + 4, {}, true},
        {"MenuLunch", Tag::kFirstPresence + 5, {}, true},
        {"MenuClosed", Tag::kLastPresence, {}, true}}},
      {"MenuHelp",
       Tag::kHelpMenu,
       {{"MenuSupport", Tag::kSupport}, {"MenuReport", Tag::kReport}, {"MenuTrace", Tag::kTrace}}},
  };
  return tree;
}

}  // namespace

// Builds the menu at once, so the window's iWindow and quit_ must already exist.
CommandTable::CommandTable(NMainWindow& window) : window_(window) { set_up_menu(); }

CommandTable::~CommandTable() = default;

// Accepts menu actions and buttons alike; a null sender or an object of another kind counts as
// unchecked.
bool CommandTable::checked(const QObject* sender) {
  if (const auto* action = qobject_cast<const QAction*>(sender)) return action->isChecked();
  if (const auto* button = qobject_cast<const QAbstractButton*>(sender)) return button->isChecked();
  return false;
}

void CommandTable::set_up_menu() {
  main_menu_ = std::make_unique<QMenu>();
  for (const Submenu& submenu : main_menu_tree()) {
    QMenu* menu = main_menu_->addMenu(platform::TextFor(WindowTexts(), submenu.text_key));
    menu->menuAction()->setProperty("tag", submenu.tag);
    for (const MenuItem& item : submenu.items) {
      QAction* action = menu->addAction(platform::TextFor(WindowTexts(), item.text_key));
      action->setProperty("tag", item.tag);
      action->setCheckable(item.checkable);
      if (item.picture != nullptr) action->setIcon(QIcon(NamedImage(QString::fromLatin1(item.picture))));
      action->setShortcut(item.shortcut);
      // A menu's shortcuts act only while it is open unless the window carries them too.
      if (!item.shortcut.isEmpty()) window_.iWindow->addAction(action);
      // A checkable action changes its state before it emits triggered, so the command that reads
      // checked(sender) sees the new state.
      connect(action, &QAction::triggered, this, [this, action] { Action(action); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenuItems(*menu); });
  }
  main_menu_->addSeparator();
  QAction* quit = main_menu_->addAction(platform::TextFor(WindowTexts(), "MenuQuit"));
  // Quit carries no tag and goes straight to the quit controller instead of through Action.
  connect(quit, &QAction::triggered, &window_.quit_, &platform::QuitController::RequestQuit);
  // The top level is validated too, so the submenus themselves are disabled while an alert is
  // displayed.
  connect(main_menu_.get(), &QMenu::aboutToShow, this, [this] { validateMenuItems(*main_menu_); });
  NTranspWnd* frame = window_.iWindow.get();
  // Qt emits customContextMenuRequested only under this policy; the point comes in the frame's
  // coordinates and has to be mapped, since popup takes global ones.
  frame->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(frame, &QWidget::customContextMenuRequested, this,
          [this, frame](const QPoint& at) { main_menu_->popup(frame->mapToGlobal(at)); });
}

// Finds the submenu by its tag, then the item by its own; null when either is absent.
QAction* CommandTable::StartAtLoginItem() const {
  for (QAction* submenu : main_menu_->actions()) {
    if (tag_of(submenu) != Tag::kApplicationMenu || submenu->menu() == nullptr) continue;
    for (QAction* item : submenu->menu()->actions())
      if (tag_of(item) == Tag::kStartAtLogin) return item;
  }
  return nullptr;
}

// Runs for the menu about to open, so check marks follow the present state and not the last click.
// Items other than the presence and login ones keep their check marks.
void CommandTable::validateMenuItems(QMenu& menu) {
  const int own_state = engine::jinsubscription_MyState();
  for (QAction* item : menu.actions()) {
    const int tag = tag_of(item);
    if (tag >= Tag::kFirstPresence && tag <= Tag::kLastPresence)
      item->setChecked(tag == own_state + Tag::kPresenceOffset);
    if (tag == Tag::kStartAtLogin) item->setChecked(platform::WillStartAtLogin(window_.life_->ProgramPath()));
    // Matches the refusal in Action, which is still needed because a shortcut can trigger an item
    // without its menu opening.
    item->setEnabled(!window_.iAlert->IsDisplayed());
  }
}

void CommandTable::Action(QObject* sender) {
  const int tag = tag_of(sender);
  NMainWindow& window = window_;
  // While an alert is displayed, kClose is the one command let through.
  if (window.iAlert->IsDisplayed() && tag != Tag::kClose) return;
  switch (tag) {
    case Tag::kUpdates:
      upgrade::NUpgradeDownloader::CheckForUpgradeWithProgress(window.life_->UpgradeSetting());
      break;
    case Tag::kSupport:
      open_support_page();
      break;
    case Tag::kReport:
      window.life_->OpenCrashLog(QString());
      break;
    case Tag::kTrace:
      phone::NTraceWindow::Open();
      break;
    case Tag::kPreferences:
      window.prefs_window_->showWindow();
      break;
    case Tag::kAbout:
      // Centre minus half size gives the top left corner: a window at x 100 and 800 wide has its
      // centre at 499, a view 300 wide has its own at 149, and 499 - 149 = 350 leaves 250 on
      // either side.
      window.iAboutView->move(window.iWindow->geometry().center() - window.iAboutView->rect().center());
      window.iAboutView->show();
      window.iAboutView->raise();
      break;
    case Tag::kAddressBook:
      window.SelectTab(NMainWindow::kAddressBookTab);
      break;
    case Tag::kMessages:
      window.SelectTab(NMainWindow::kMessagesTab);
      break;
    case Tag::kMessageNotice:
      window.AnimButtonPressed(qobject_cast<NAnimButton*>(sender));
      break;
    case Tag::kHistory:
      window.SelectTab(NMainWindow::kHistoryTab);
      break;
    case Tag::kDaylite:
      window.DaylitePressed();
      break;
    case Tag::kMute:
      window.core_->actions().Mute(checked(sender));
      break;
    case Tag::kPhone:
      // From another tab this brings up the phone tab; when it is already in front, the same
      // command changes its view to the keys.
      if (window.iMainTabView->currentIndex() != NMainWindow::kPhoneTab) {
        window.SelectTab(NMainWindow::kPhoneTab);
      } else {
        window.ChangeViewIntoKey(0);
      }
      break;
    case Tag::kMissed:
      // The history tab is selected first, then the list within it.
      window.SelectTab(NMainWindow::kHistoryTab);
      window.core_->calls().SelectTab(2);
      break;
    case Tag::kPeers:
      window.SelectTab(NMainWindow::kPeersTab);
      break;
    case Tag::kModalOK:
      end_modal(QDialog::Accepted);
      break;
    case Tag::kModalCancel:
      end_modal(QDialog::Rejected);
      break;
    case Tag::kDoNotDisturb:
      // Toggles from the current setting, not from the sender's check mark, because the menu item
      // is not checkable.
      window.SIP().SetDontDisturb(!window.SIP().DontDisturb());
      break;
    case Tag::kDefaultLevel:
      window.iWindow->SetDefaultLevel();
      // The sender's tag is swapped so that its next press gives the opposite command; kStayOnTop
      // does the same the other way round. One item thus serves both.
      sender->setProperty("tag", Tag::kStayOnTop);
      break;
    case Tag::kStayOnTop:
      // Set on the window handle because QWidget::setWindowFlags would hide the window and require
      // it to be shown again.
      window.iWindow->windowHandle()->setFlags(window.iWindow->windowHandle()->flags() | Qt::WindowStaysOnTopHint);
      sender->setProperty("tag", Tag::kDefaultLevel);
      break;
    case Tag::kHide:
      window.HideMe();
      break;
    case Tag::kPaste:
      window.iWindow->paste();
      break;
    case Tag::kStartAtLogin:
      platform::SetStartAtLogin(checked(sender), window.life_->ProgramPath());
      break;
    case Tag::kClose:
      // A sender in another window closes that window. One in the main window, or one that is not
      // a widget, such as a menu action, fades the main window out.
      if (auto* view = qobject_cast<QWidget*>(sender); view != nullptr && view->window() != window.iWindow.get()) {
        view->window()->close();
      } else {
        window.FadeWindowOut(true, true);
      }
      break;
    default:
      // The call controls are tried first; a tag they do not claim is then tested against the
      // presence range.
      if (CallControlAction(tag, sender)) break;
      if (tag >= Tag::kFirstPresence && tag <= Tag::kLastPresence)
        phone::NSIPCommands::NotifySubscribersOfNewState(tag - Tag::kPresenceOffset);
      break;
  }
}

void CommandTable::open_support_page() {
  const QUrl page(window_.defaults().string(setting::kSupportURL));
  // The address comes from the settings, so only web pages are passed to the desktop. An empty
  // setting has no scheme, and a file address has another one, so neither opens anything.
  if (page.scheme() == QLatin1String("http") || page.scheme() == QLatin1String("https"))
    QDesktopServices::openUrl(page);
}

// Ends the innermost active modal dialog with the given result; does nothing when no modal widget
// is active or it is not a QDialog.
void CommandTable::end_modal(int code) {
  if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(code);
}

}  // namespace app
