// The command table of the window's controls and menus, and the main menu (the skinned window's context menu).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QStackedWidget>
#include <QUrl>
#include <QWindow>

#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
#include "app/PhoneWindows/ntrace_window.h"
#include "app/Upgrade/nupgrade_downloader.h"
#include "app/Widgets/ntransp_view.h"
#include "engine/calls/presence.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "platform/autostart_entry.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

// Menu items and window controls are turned into operations through one integer, the "tag"
// property that their QObject carries. set_up_menu builds the menus from a static table, puts each
// item's tag on its action and connects the action to Action, which switches on that number. Other
// widgets can pass through the same switch if they carry a tag, so a command number must mean one
// thing for menus and buttons alike. validateMenuItems refreshes check marks and enabled state
// just before a menu opens. While iAlert is displayed, Action accepts the close tag alone.
constexpr int kCloseTag = 99;
constexpr int kApplicationMenuTag = 1;
constexpr int kStartAtLoginTag = 35;
// The application menu's Preferences item; no other command has this tag.
constexpr int kPreferencesTag = 19;
constexpr int kFirstPresenceTag = 40;
constexpr int kLastPresenceTag = 46;
// Ties menu tags to presence states: tag = state + 38, so tags 40 to 46 stand for states 2 to 8.
// validateMenuItems adds the offset and Action subtracts it, so moving the tag range means
// changing all three constants together.
constexpr int kPresenceTagOffset = 38;

// A null sender and an object without the property both give 0, because an unset property is an
// invalid QVariant. No case in Action uses 0, so such a sender falls through to the default
// branch.
int tag_of(const QObject* sender) { return sender != nullptr ? sender->property("tag").toInt() : 0; }

// Menu items and buttons share no checkable base class in Qt, hence the two casts. Qt flips the
// mark before it emits triggered or clicked, so a handler reads the state the user has just asked
// for.
bool checked(const QObject* sender) {
  if (const auto* action = qobject_cast<const QAction*>(sender)) return action->isChecked();
  if (const auto* button = qobject_cast<const QAbstractButton*>(sender)) return button->isChecked();
  return false;
}

// One item of the main menu: its text key, tag and shortcut; a null text key separates.
struct MenuItem {
  const char* text_key;
  int tag;
  QKeySequence shortcut = {};
  // Needed for items whose mark is set in validateMenuItems or read in Action: on an action that
  // is not checkable, setChecked has no effect and isChecked stays false.
  bool checkable = false;
};

struct Submenu {
  const char* text_key;
  // Identifies the submenu's own action in the top-level menu. It may equal an item's tag (1 and 2
  // are used both ways) because submenu actions are not connected to Action and lookups by submenu
  // tag stay on the top level.
  int tag;
  std::vector<MenuItem> items;
};

const std::vector<Submenu>& main_menu_tree() {
  // Built on the first call and kept for the life of the program, so the returned reference and
  // the text keys stay valid.
  static const std::vector<Submenu> tree = {
      {"MenuTavrinolex",
       kApplicationMenuTag,
       {{"MenuAbout", 18},
        {"MenuUpdates", 14},
        {"MenuPreferences", kPreferencesTag, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"MenuStartAtLogin", kStartAtLoginTag, {}, true},
        {"MenuHide", 98, QKeySequence(Qt::CTRL | Qt::Key_H)}}},
      {"MenuWindow",
       2,
       {{"MenuPhone", 26},
        {"MenuAddressBook", 22},
        {"MenuHistory", 24},
        {"MenuMissed", 30},
        {"MenuMessages", 23},
        {"MenuPeers", 33},
        {"MenuStayOnTop", 97}}},
      {"MenuCall",
       3,
       {{"MenuMute", 25, {}, true}, {"MenuDnd", 78}, {"MenuVoicemail", 80}, {"MenuRecord", 1}, {"MenuRecordings", 2}}},
      {"MenuStatus",
       5,
       {{"MenuOnline", 40, {}, true},
        {"MenuBusy", 41, {}, true},
        {"MenuBRB", 42, {}, true},
        {"MenuAway", 43, {}, true},
        {"MenuOnPhone", 44, {}, true},
        {"MenuLunch", 45, {}, true},
        {"MenuClosed", 46, {}, true}}},
      {"MenuHelp", 4, {{"MenuSupport", 15}, {"MenuReport", 16}, {"MenuTrace", 17}}},
  };
  return tree;
}

}  // namespace

void NMainWindow::set_up_menu() {
  main_menu_ = std::make_unique<QMenu>();
  for (const Submenu& submenu : main_menu_tree()) {
    QMenu* menu = main_menu_->addMenu(WindowText(submenu.text_key));
    menu->menuAction()->setProperty("tag", submenu.tag);
    for (const MenuItem& item : submenu.items) {
      QAction* action = menu->addAction(WindowText(item.text_key));
      action->setProperty("tag", item.tag);
      action->setCheckable(item.checkable);
      action->setShortcut(item.shortcut);
      // A menu's shortcuts act only while it is open unless the window carries them too.
      if (!item.shortcut.isEmpty()) iWindow->addAction(action);
      // The lambda captures the action so that Action gets it as sender and can read or change its
      // tag and check mark.
      connect(action, &QAction::triggered, this, [this, action] { Action(action); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenuItems(*menu); });
  }
  main_menu_->addSeparator();
  QAction* quit = main_menu_->addAction(WindowText("MenuQuit"));
  // Quit bypasses Action and has no tag, so the switch has no case for it. validateMenuItems still
  // handles it as an entry of the top-level menu.
  connect(quit, &QAction::triggered, &quit_, &platform::QuitController::RequestQuit);
  connect(main_menu_.get(), &QMenu::aboutToShow, this, [this] { validateMenuItems(*main_menu_); });
  iWindow->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(iWindow.get(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { main_menu_->popup(iWindow->mapToGlobal(at)); });
  // The parent deletes this menu along with main_menu_, so iDockMenu must not be deleted
  // separately.
  iDockMenu = new QMenu(main_menu_.get());
  QAction* show = iDockMenu->addAction(WindowText("Tavrinolex"));
  connect(show, &QAction::triggered, this, &NMainWindow::Unhide);
}

// Walks the built menu in two levels, first to the submenu tagged 1, then to its item tagged 35.
// The result belongs to that submenu, and is null if either is absent; main_menu_ must already
// exist.
QAction* NMainWindow::start_at_login_item() const {
  for (QAction* submenu : main_menu_->actions()) {
    if (tag_of(submenu) != kApplicationMenuTag || submenu->menu() == nullptr) continue;
    for (QAction* item : submenu->menu()->actions())
      if (tag_of(item) == kStartAtLoginTag) return item;
  }
  return nullptr;
}

void NMainWindow::validateMenuItems(QMenu& menu) {
  const int own_state = engine::jinsubscription_MyState();
  for (QAction* item : menu.actions()) {
    const int tag = tag_of(item);
    // Comparing each tag with the one derived state makes the marks exclusive without an action
    // group. With own_state 3 the wanted tag is 41, so 41 is checked and the other six are
    // cleared; a state outside 2 to 8 clears them all.
    if (tag >= kFirstPresenceTag && tag <= kLastPresenceTag) item->setChecked(tag == own_state + kPresenceTagOffset);
    // Read back from the platform at every opening, so the mark shows the actual setting and not
    // the last click.
    if (tag == kStartAtLoginTag) item->setChecked(platform::WillStartAtLogin(program_path()));
    item->setEnabled(!iAlert->IsDisplayed());
  }
}

void NMainWindow::Action(QObject* sender) {
  const int tag = tag_of(sender);
  // Repeats the test made in validateMenuItems, since shortcuts and buttons get here without a
  // menu being opened.
  if (iAlert->IsDisplayed() && tag != kCloseTag) return;
  switch (tag) {
    case 14:
      upgrade::NUpgradeDownloader::CheckForUpgradeWithProgress(upgrade_setting());
      break;
    case 15:
      open_support_page();
      break;
    case 16:
      open_crash_log(QString());
      break;
    case 17:
      phone::NTraceWindow::Open();
      break;
    case kPreferencesTag:
      prefs_window_->showWindow();
      break;
    case 18:
      // Puts the two centres on top of each other: the window's centre minus half the view's size
      // gives the view's top left corner.
      iAboutView->move(iWindow->geometry().center() - iAboutView->rect().center());
      iAboutView->show();
      iAboutView->raise();
      break;
    case 22:
      select_tab(1);
      break;
    case 23:
      select_tab(4);
      break;
    case 64:
      select_tab(4);
      // The sender removes itself once used. If it is a menu action the cast gives null and just
      // the tab changes.
      if (auto* view = qobject_cast<QWidget*>(sender)) view->hide();
      break;
    case 24:
      select_tab(2);
      break;
    case 25:
      call_actions_->Mute(checked(sender));
      break;
    case 26:
      // From another tab this command only returns to tab 0; pressed again there, it switches the
      // view inside that tab to 0.
      if (iMainTabView->currentIndex() != 0) {
        select_tab(0);
      } else {
        ChangeViewIntoKey(0);
      }
      break;
    case 30:
      select_tab(2);
      iCalls->SelectTab(2);
      break;
    case 33:
      select_tab(5);
      break;
    case 55:
      end_modal(QDialog::Accepted);
      break;
    case 56:
      end_modal(QDialog::Rejected);
      break;
    case 78:
      // Toggles from the current state held by iSIP, not from a check mark, so it works for
      // senders that are not checkable.
      iSIP->SetDontDisturb(!iSIP->DontDisturb());
      break;
    case 96:
      iWindow->SetDefaultLevel();
      // Commands 96 and 97 swap the sender's tag, so one control alternates between setting and
      // clearing stay-on-top. The new tag is stored on this sender alone.
      sender->setProperty("tag", 97);
      break;
    case 97:
      iWindow->windowHandle()->setFlags(iWindow->windowHandle()->flags() | Qt::WindowStaysOnTopHint);
      sender->setProperty("tag", 96);
      break;
    case 98:
      HideMe();
      break;
    case kStartAtLoginTag:
      platform::SetStartAtLogin(checked(sender), program_path());
      break;
    case kCloseTag:
      // A widget in another window closes that window. A menu action is no widget, so it takes the
      // other branch with the main window's own controls and fades the main window out.
      if (auto* view = qobject_cast<QWidget*>(sender); view != nullptr && view->window() != iWindow.get()) {
        view->window()->close();
      } else {
        FadeWindowOut(true, true);
      }
      break;
    default:
      // Call controls get the tag first, and a true result ends the command. Only then is a
      // presence tag tried: 41 is announced as state 3.
      if (CallControlAction(tag, sender)) break;
      if (tag >= kFirstPresenceTag && tag <= kLastPresenceTag)
        phone::NSIPCommands::NotifySubscribersOfNewState(tag - kPresenceTagOffset);
      // The other commands belong to a window that is not built here (Daylite): they do nothing.
      break;
  }
}

void NMainWindow::open_support_page() {
  const QUrl page(defaults_->string(QStringLiteral("supportURL")));
  // The address comes from the settings, so the scheme is limited to web pages; openUrl would
  // otherwise start whatever program handles the scheme. An empty setting has no scheme and opens
  // nothing.
  if (page.scheme() == QLatin1String("http") || page.scheme() == QLatin1String("https"))
    QDesktopServices::openUrl(page);
}

void NMainWindow::end_modal(int code) {
  // The code becomes the result of the dialog's exec(). If no modal widget is active, or it is not
  // a QDialog, nothing happens.
  if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(code);
}

}  // namespace app
