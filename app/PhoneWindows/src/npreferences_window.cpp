// The preferences window's frame: loading the pages, OK and Cancel across them, the transport rule and the tab
// shown.
#include "app/PhoneWindows/npreferences_window.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/PhoneWindows/accounts_page.h"
#include "app/PhoneWindows/advanced_page.h"
#include "app/PhoneWindows/audio_page.h"
#include "app/PhoneWindows/block_lists_page.h"
#include "app/PhoneWindows/phone_windows_tags.h"
#include "app/Widgets/view_tag.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/nserver.h"
#include "platform/user_defaults.h"
#include "ui_PrefsNew.h"
#include "window_texts.h"

namespace phone {

namespace {

// Runs the preferences window across its four pages. The pages are built at the first showing, and
// each showing loads them again. OK applies them, saves pending_ and hides the window; Cancel
// reverts pending_ and resets the pages that need it. If the accounts differ in transport, OK
// first asks for one through iSIPTLS. Once saved, a transport equal to the running one leads to a
// delayed MakeCopyOfServers, and a different one to a restart.
const QString kAccountsTab = QStringLiteral("2");
const QString kAdvancedTab = QStringLiteral("5");

QString identifier_of(const QWidget& page) { return page.property("identifier").toString(); }

}  // namespace

NPreferencesWindow::NPreferencesWindow(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)), pending_(services_.defaults) {
  // The block lists are read here, before any page exists, so that they can be used and stored
  // even if the window is never shown.
  block1_.setEntries(services_.defaults.array(setting::kBlock1));
  block2_.setEntries(services_.defaults.array(setting::kBlock2));
  services_.store.set_preferences_window(this);
}

NPreferencesWindow::~NPreferencesWindow() {
  // The controls outlive the members their handlers use: a field losing focus as the window goes must reach none.
  for (QObject* control : findChildren<QObject*>()) {
    for (QObject* page : std::initializer_list<QObject*>{this, accounts_, audio_, block_lists_, advanced_}) {
      if (page != nullptr) disconnect(control, nullptr, page, nullptr);
    }
  }
  // The pages go before the block lists' copies and the pending edits they refer to.
  for (QWidget* page : std::initializer_list<QWidget*>{advanced_, block_lists_, audio_, accounts_}) delete page;
  // The store has held a pointer to this window since the constructor, and it must not outlast the
  // window.
  services_.store.set_preferences_window(nullptr);
}

void NPreferencesWindow::load_layout() {
  ui_ = std::make_unique<Ui::PrefsNew>();
  ui_->setupUi(this);
  accounts_ = new AccountsPage(services_, pending_, this);  // the tab view's, as each page
  // The audio page takes a reference to the accounts page, so that one is built first. The link
  // the other way has to wait for bind_account_controls, when both exist.
  audio_ = new AudioPage(services_, pending_, *accounts_, this);
  accounts_->bind_account_controls(*audio_);
  block_lists_ = new BlockListsPage(services_, pending_, block1_, block2_, this);
  advanced_ = new AdvancedPage(pending_, this);
  for (QWidget* page : std::initializer_list<QWidget*>{accounts_, audio_, block_lists_, advanced_}) add_page(*page);
  // Connected after the tabs are added, because adding the first tab already emits currentChanged.
  connect(ui_->iTabView, &QTabWidget::currentChanged, this, [this](int index) {
    ui_->iRestore->setVisible(identifier_of(*ui_->iTabView->widget(index)) == kAdvancedTab);
  });
  for (QPushButton* button : {ui_->iOKBtn, ui_->iCancel, ui_->iRestore}) {
    connect(button, &QPushButton::clicked, this, [this, button] { Action(button); });
  }
}

void NPreferencesWindow::add_page(QWidget& page) { ui_->iTabView->addTab(&page, page.windowTitle()); }

void NPreferencesWindow::showWindow() {
  if (ui_ == nullptr) load_layout();
  AwakeFromNib();
  LoggingChangeNotification();
  audio_->enable_codec_items();
  show();
  raise();
  activateWindow();
}

void NPreferencesWindow::AwakeFromNib() {
  services_.defaults.set(setting::kUseForward, false);
  select_tab(kAccountsTab);
  // If the accounts tab was current already, select_tab emits no currentChanged, so the button is
  // hidden here as well.
  ui_->iRestore->hide();
  advanced_->load();
  block_lists_->load();
  audio_->load();
  accounts_->load();
}

void NPreferencesWindow::select_tab(const QString& identifier) {
  for (int i = 0; i < ui_->iTabView->count(); ++i) {
    if (identifier_of(*ui_->iTabView->widget(i)) == identifier) ui_->iTabView->setCurrentIndex(i);
  }
}

void NPreferencesWindow::UpdateSoundDeviceList() {
  if (audio_ != nullptr) audio_->UpdateSoundDeviceList();
}

void NPreferencesWindow::LoggingChangeNotification() {
  if (accounts_ != nullptr) accounts_->LoggingChangeNotification();
}

void NPreferencesWindow::StoreBlockListCopy(int list) {
  block_list(list).forgetRemoved();
  // Before the first showing the window holds no accounts of its own: the stored ones stay as they are.
  if (accounts_ != nullptr) accounts_->drop_empty_accounts();
  block1_.removeEmptyEntries();
  block2_.removeEmptyEntries();
  // Both lists lose their empty entries, but just the one asked for is written.
  services_.defaults.set(list == 1 ? setting::kBlock1 : setting::kBlock2, blockList(list));
}

void NPreferencesWindow::ReloadBlockList(int list) {
  block_list(list).setEntries(services_.defaults.array(list == 1 ? setting::kBlock1 : setting::kBlock2));
}

void NPreferencesWindow::Action(QObject* sender) {
  // A null sender counts as OK, which SIPTLSDidEnd uses to run OK a second time.
  ActionTag(sender == nullptr ? PrefsNewTag::kOK : app::Tag(qobject_cast<QWidget*>(sender)));
}

void NPreferencesWindow::ActionTag(int tag) {
  switch (tag) {
    case PrefsNewTag::kOK:
      ok();
      break;
    case PrefsNewTag::kCancel:
      cancel();
      break;
    case PrefsNewTag::kRestoreDefaults:
      advanced_->RestoreAdvancedDefaults();
      break;
    default:
      break;
  }
}

void NPreferencesWindow::apply_pages() {
  accounts_->apply();
  block_lists_->apply();
  audio_->apply();
  // The pages apply first, so that whatever they put into pending_ is saved along with the rest.
  pending_.save();
  accounts_->store_codec_orders();
}

void NPreferencesWindow::ok() {
  // The field being edited finishes as it loses focus, so its value counts in the transport check
  // and in what is applied.
  setFocus();  // ends editing
  if (!accounts_->ProtocolsAreTheSame()) {
    ask_transport();
    return;
  }
  services_.defaults.set(setting::kPrefsSetTab, identifier_of(*ui_->iTabView->currentWidget()));
  apply_pages();
  hide();
  if (accounts_->ProtocolType() == services_.running_transport()) {
    // The store is the timer's context, so the call does not depend on this window and is dropped
    // if the store goes first.
    QTimer::singleShot(services_.rebuild_delay_ms, &services_.store, &NPreferences::MakeCopyOfServers);
  } else {
    RestartSelf();
  }
}

void NPreferencesWindow::ask_transport() {
  // The sheet is built once and reused. It is shown without waiting, so ok returns at once and the
  // answer arrives in SIPTLSDidEnd.
  if (iSIPTLS == nullptr) {
    auto* sheet = new QMessageBox(QMessageBox::Question, platform::TextFor(PhoneWindowTexts(), "TransportTitle"),
                                  platform::TextFor(PhoneWindowTexts(), "TransportText"), QMessageBox::NoButton,
                                  this);  // the window's
    sheet->setTextFormat(Qt::PlainText);
    sheet->setWindowModality(Qt::WindowModal);
    for (const auto& [title, code] : {std::pair{"UDP", 0}, std::pair{"TLS", 2}, std::pair{"Cancel", -1}}) {
      QPushButton* button = sheet->addButton(QString::fromLatin1(title), QMessageBox::ActionRole);
      connect(button, &QPushButton::clicked, this, [this, code = code] { SIPTLSDidEnd(code); });
    }
    iSIPTLS = sheet;
  }
  iSIPTLS->show();
}

void NPreferencesWindow::SIPTLSDidEnd(int return_code) {
  if (iSIPTLS != nullptr) iSIPTLS->hide();
  // 0 is UDP and 2 is TLS. Cancel's -1 ends here, with the preferences still open and nothing
  // applied.
  if (return_code != 0 && return_code != 2) return;
  accounts_->KeepTransport(return_code);
  if (return_code == services_.running_transport()) {
    // The chosen transport is running already, so OK is run again from its start: it checks the
    // accounts anew, then saves without a restart.
    Action(nullptr);
    return;
  }
  // The relaunch stores what OK stores: the edits the user confirmed must survive it.
  apply_pages();
  hide();
  RestartSelf();
}

void NPreferencesWindow::RestartSelf() {
  if (services_.restart) services_.restart();
}

void NPreferencesWindow::cancel() {
  // Reverted before the pages reset, so that a page reading pending_ while it resets does not meet
  // the dropped edits.
  pending_.revert();
  accounts_->reset();
  block_lists_->reset();
  audio_->reset();
  hide();
}

void NPreferencesWindow::DefineVMForServer(const NServer& server) {
  const ServerList servers = services_.store.Servers();
  int found = -1;
  for (int i = 0; i < servers.size(); ++i) {
    // An active match ends the search. With equal servers at 1, 3 and 4 and only 3 active, found
    // goes from 1 to 3 and stops; with none active it ends at 4.
    if (!servers.at(i)->isEqualTo(server)) continue;
    if (servers.at(i)->IsActive()) {
      found = i;
      break;
    }
    found = i;  // the last equal inactive one, unless an active one follows
  }
  // Must come before accounts_ is used, since the first showing creates that page.
  showWindow();
  select_tab(kAccountsTab);
  if (found >= 0) accounts_->EditVoiceMail(found);
}

}  // namespace phone
