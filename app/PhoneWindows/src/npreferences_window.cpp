// The preferences window: loading, bindings through the pending edits, the account list, OK and Cancel, the
// transport rule, the provider presets, the account status marks and the stored password. Texts of accounts are set
// as plain text (line edits and plain labels).
#include "app/PhoneWindows/npreferences_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <algorithm>

#include "app/PhoneWindows/provider_presets.h"
#include "app/Widgets/named_image.h"
#include "app/Widgets/view_tag.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/phone_config.h"
#include "engine/calls/sound_control.h"
#include "phone/nserver.h"
#include "phone/nsip.h"
#include "phone/password_transformer.h"
#include "platform/secret_store.h"
#include "platform/user_defaults.h"
#include "ui_PrefsNew.h"
#include "window_texts.h"

namespace phone {

namespace {

const QString kSipArray = QStringLiteral("sipArray");
const QString kAccountsTab = QStringLiteral("2");
// Audio codec items by tag (the code).
constexpr int kILBCItem = 5;
constexpr int kG729Item = 6;
constexpr int kG722Item = 7;

int tab_index(const QTabWidget& tabs, const QString& identifier) {
  for (int i = 0; i < tabs.count(); ++i) {
    if (tabs.widget(i)->property("identifier").toString() == identifier) return i;
  }
  return -1;
}

}  // namespace

NPreferencesWindow::NPreferencesWindow(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)), pending_(services_.defaults) {
  block1 = services_.defaults.array(list_key(1));
  block2 = services_.defaults.array(list_key(2));
  services_.store.set_preferences_window(this);
  fade_timer_.setSingleShot(true);
  connect(&fade_timer_, &QTimer::timeout, this, &NPreferencesWindow::StartFadeOut);
  connect(&iSipArray, &SipArrayModel::edited, this, [this] {
    if (!loading_) pending_.setValue(kSipArray, iSipArray.accounts());
  });
}

NPreferencesWindow::~NPreferencesWindow() {
  // The controls outlive the members their handlers use: a field losing focus as the window goes must reach none.
  for (QObject* control : findChildren<QObject*>()) disconnect(control, nullptr, this, nullptr);
  services_.store.set_preferences_window(nullptr);
}

void NPreferencesWindow::load_layout() {
  ui_ = std::make_unique<Ui::PrefsNew>();
  ui_->setupUi(this);
  const int wizard = tab_index(*ui_->iTabView, QStringLiteral("1"));
  if (wizard >= 0) delete ui_->iTabView->widget(wizard);
  ui_->iAccounts->setModel(&iSipArray);
  connect(ui_->iAccounts->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &NPreferencesWindow::show_account);
  connect(ui_->iTabView, &QTabWidget::currentChanged, this, [this](int index) {
    ui_->iRestore->setVisible(ui_->iTabView->widget(index)->property("identifier").toString() == "5");
  });
  connect(ui_->iChangeAudioCodec, &QPushButton::clicked, this, &NPreferencesWindow::SelectAudioCodec);
  connect(ui_->iChangeVideoCodec, &QPushButton::clicked, this, &NPreferencesWindow::SelectVideoCodec);
  connect(ui_->iSIP, &QComboBox::activated, this, [this] { Action(ui_->iSIP); });
  for (const ProviderPreset& preset : ProviderPresets()) ui_->iOperator->addItem(preset.name);
  connect(ui_->iOperator, &QComboBox::activated, this, [this] { Action(ui_->iOperator); });
  tag_ring_tone_items();
  connect(ui_->iRingTone, &QComboBox::activated, this, [this] { Action(ui_->iRingTone); });
  connect(ui_->iVolume, &QSlider::sliderPressed, this, &NPreferencesWindow::SliderStarted);
  connect(ui_->iVolume, &QSlider::valueChanged, this, &NPreferencesWindow::SetVolume);
  ui_->iVolumeLabel->hide();
  bind_controls();
}

void NPreferencesWindow::bind_controls() {
  for (QAbstractButton* button : findChildren<QPushButton*>()) {
    if (button->property("tag").isValid())
      connect(button, &QPushButton::clicked, this, [this, button] { Action(button); });
  }
  for (QWidget* control : findChildren<QWidget*>()) {
    const QString key = control->property("key").toString();
    if (!key.isEmpty()) {
      if (auto* box = qobject_cast<QCheckBox*>(control)) {
        const bool inverted = box->property("inverted").toBool();
        connect(box, &QCheckBox::toggled, this, [this, key, inverted](bool on) {
          if (!loading_) pending_.setValue(key, on != inverted);
        });
      } else if (auto* slider = qobject_cast<QSlider*>(control)) {
        connect(slider, &QSlider::valueChanged, this, [this, key, slider](int value) {
          if (!loading_) pending_.setValue(key, value);
          SetAdvVideo(slider);
        });
      }
    }
    const QString account_key = control->property("accountKey").toString();
    if (account_key.isEmpty()) continue;
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
      connect(field, &QLineEdit::editingFinished, this, [this, account_key, field] {
        edit_account(account_key, NBlankTrimTransformer::reverseTransformedValue(field->text()));
        SetDescriptionFor(selectedAccount());  // controlTextDidEndEditing:
      });
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
      connect(box, &QCheckBox::toggled, this, [this, account_key](bool on) { edit_account(account_key, on); });
    } else if (auto* popup = qobject_cast<QComboBox*>(control)) {
      connect(popup, &QComboBox::currentIndexChanged, this,
              [this, account_key](int index) { edit_account(account_key, index); });
    }
  }
  connect(ui_->iPassword, &QLineEdit::editingFinished, this, [this] {
    if (selectedAccount() >= 0) passwords_.insert(iSipArray.index(selectedAccount()), ui_->iPassword->text());
  });
  connect(&pending_, &platform::PendingDefaults::valueChanged, this, &NPreferencesWindow::show_setting);
}

void NPreferencesWindow::show_setting(const QString& key) {
  if (ui_ == nullptr) return;
  const bool was_loading = std::exchange(loading_, true);
  for (QWidget* control : findChildren<QWidget*>()) {
    if (control->property("key").toString() != key) continue;
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
      box->setChecked(pending_.boolean(key) != box->property("inverted").toBool());
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
      slider->setValue(pending_.value(key).toInt());
    }
  }
  // The window's own edits come back here: only a reverted list replaces the rows (and the typed passwords' rows).
  if (key == kSipArray && iSipArray.accounts() != pending_.array(kSipArray)) {
    const int row = selectedAccount();
    iSipArray.setAccounts(pending_.array(kSipArray));
    select_account(row);
  }
  loading_ = was_loading;
}

void NPreferencesWindow::showWindow() {
  if (ui_ == nullptr) load_layout();
  AwakeFromNib();
  LoggingChangeNotification();
  enable_codec_items();
  const bool codec_popups = ui_->iAudioCodec->isEnabled();
  ui_->iChangeAudioCodec->setEnabled(codec_popups);
  ui_->iChangeVideoCodec->setEnabled(ui_->iVideoCodec->isEnabled());
  show();
  raise();
  activateWindow();
}

void NPreferencesWindow::AwakeFromNib() {
  services_.defaults.set(QStringLiteral("useForward"), false);
  select_tab(kAccountsTab);
  ui_->iRestore->hide();
  const bool was_loading = std::exchange(loading_, true);
  for (const QString key :
       {"send101", "DNSevery", "keepAlive3", "useRport", "advSendPub", "advAutoRefer", "advVideoBuffer", "advVideoFPS",
        "block1Enabled", "block2Enabled", "volume", "echoCancel"}) {
    show_setting(key);
  }
  iSipArray.setAccounts(pending_.array(kSipArray));
  loading_ = was_loading;
  show_block_list(1);
  show_block_list(2);
  show_ring_tone();
  UpdateAliasInServers();
  UpdateSoundDeviceList();
  const int stored = int(services_.defaults.integer(QStringLiteral("selectedSip")));
  select_account(stored < iSipArray.rowCount() ? stored : 0);
  if (iSipArray.rowCount() == 0) AddSipWithAddress(QString());
}

void NPreferencesWindow::enable_codec_items() {
  auto* items = qobject_cast<QStandardItemModel*>(ui_->iAudioCodec->model());
  if (items == nullptr) return;
  items->item(kG729Item)->setEnabled(false);
  items->item(kILBCItem)->setEnabled(engine::ilbc_switch());
  items->item(kG722Item)->setEnabled(true);
  // A chosen codec that cannot be offered follows the order.
  if (!items->item(ui_->iAudioCodec->currentIndex() < 0 ? 0 : ui_->iAudioCodec->currentIndex())->isEnabled()) {
    ui_->iAudioCodec->setCurrentIndex(0);
  }
}

void NPreferencesWindow::select_tab(const QString& identifier) {
  ui_->iTabView->setCurrentIndex(tab_index(*ui_->iTabView, identifier));
}

int NPreferencesWindow::selectedAccount() const {
  if (ui_ == nullptr) return -1;
  const QModelIndexList rows = ui_->iAccounts->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.front().row() : -1;
}

void NPreferencesWindow::select_account(int row) {
  if (row < 0 || row >= iSipArray.rowCount()) return;
  ui_->iAccounts->selectionModel()->select(iSipArray.index(row), QItemSelectionModel::ClearAndSelect);
  ui_->iAccounts->setCurrentIndex(iSipArray.index(row));
}

void NPreferencesWindow::show_account() {
  const int row = selectedAccount();
  const QVariantMap account = row >= 0 ? iSipArray.account(row) : QVariantMap();
  const bool was_loading = std::exchange(loading_, true);
  for (QWidget* control : findChildren<QWidget*>()) {
    const QString key = control->property("accountKey").toString();
    if (key.isEmpty()) continue;
    if (auto* field = qobject_cast<QLineEdit*>(control)) field->setText(account.value(key).toString());
    if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(account.value(key).toBool());
    if (auto* popup = qobject_cast<QComboBox*>(control)) popup->setCurrentIndex(account.value(key).toInt());
  }
  ui_->iPassword->setText(passwords_.value(iSipArray.index(row)));
  if (row >= 0 && row < ui_->iSIP->count()) ui_->iSIP->setCurrentIndex(row);
  loading_ = was_loading;
}

void NPreferencesWindow::edit_account(const QString& key, const QVariant& value) {
  if (loading_) return;
  iSipArray.setAccountValue(selectedAccount(), key, value);
  LoggingChangeNotification();
}

void NPreferencesWindow::SetDescriptionFor(int row) {
  if (row < 0 || row >= iSipArray.rowCount()) return;
  const QVariantMap& account = iSipArray.account(row);
  const QString user = account.value(QStringLiteral("user")).toString();
  const QString address = account.value(QStringLiteral("address")).toString();
  if (!account.value(QStringLiteral("alias")).toString().isEmpty() || user.isEmpty() || address.isEmpty()) return;
  iSipArray.setAccountValue(row, QStringLiteral("alias"), QStringLiteral("%1@%2").arg(user, address));
  if (row == selectedAccount()) show_account();
}

void NPreferencesWindow::UpdateAliasInServers() {
  for (int row = 0; row < iSipArray.rowCount(); ++row) SetDescriptionFor(row);
}

void NPreferencesWindow::LoggingChangeNotification() {
  if (ui_ == nullptr) return;
  const bool was_loading = std::exchange(loading_, true);
  // Before its first filling the pop-up has no item: it then shows the selected account.
  const int current = ui_->iSIP->currentIndex() >= 0 ? ui_->iSIP->currentIndex() : selectedAccount();
  ui_->iSIP->clear();
  // The manager's live accounts, not the store's copies: those are rebuilt at every OK and never log in.
  const ServerList logged = NSIP::LoggedServers();
  for (int row = 0; row < iSipArray.rowCount(); ++row) {
    const QVariantMap& account = iSipArray.account(row);
    const bool active = account.value(QStringLiteral("active")).toBool();
    // Compared as accounts (user, address, plain password): an account stored without a password is logged in too.
    const ServerPtr shown =
        active && !logged.isEmpty() ? NServer::ServerWithObject(account, services_.secrets) : nullptr;
    const bool in = shown != nullptr && std::any_of(logged.begin(), logged.end(),
                                                    [&](const ServerPtr& server) { return server->isEqualTo(*shown); });
    const QString image = !active ? "empty" : in ? "connected" : "disconnected";
    ui_->iSIP->addItem(QIcon(app::NamedImage(image)), iSipArray.data(iSipArray.index(row), Qt::DisplayRole).toString());
  }
  ui_->iSIP->setCurrentIndex(current >= 0 && current < ui_->iSIP->count() ? current : 0);
  loading_ = was_loading;
}

void NPreferencesWindow::AddSipWithAddress(const QString& address) {
  QVariantMap account{{"active", true},    {"rtpPort", "0"}, {"rtpVideoPort", "0"},
                      {"expired", "1800"}, {"codec", 0},     {"videoCodec", 0}};
  if (!address.isEmpty()) account.insert(QStringLiteral("address"), address);
  const int row = iSipArray.addAccount(account);
  select_account(row);
  LoggingChangeNotification();
  ui_->iAlias->setFocus();
}

void NPreferencesWindow::RemoveSelectedAccount() {
  const int row = selectedAccount();
  if (row < 0) return;
  removed_accounts_.append(iSipArray.account(row));
  iSipArray.removeAccount(row);
  select_account(std::min(row, iSipArray.rowCount() - 1));
  show_account();
  LoggingChangeNotification();
}

void NPreferencesWindow::remove_dropped_passwords() {
  const auto key = [](const QVariantMap& account) {
    return std::pair{account.value(QStringLiteral("address")).toString(),
                     account.value(QStringLiteral("user")).toString()};
  };
  for (const QVariantMap& removed : std::exchange(removed_accounts_, {})) {
    const auto [address, user] = key(removed);
    // An account kept or added with the same address and user still uses the item.
    bool shared = address.isEmpty() || services_.secrets == nullptr;
    for (int row = 0; row < iSipArray.rowCount() && !shared; ++row)
      shared = key(iSipArray.account(row)) == key(removed);
    if (!shared) services_.secrets->remove_password(address, user);
  }
}

void NPreferencesWindow::SelectProvider(int preset) {
  const int row = selectedAccount();
  if (row < 0 || preset < 0 || preset >= ProviderPresets().size()) return;
  edit_account(QStringLiteral("address"), ProviderPresets().at(preset).registrar);
  SetDescriptionFor(row);
  show_account();
}

void NPreferencesWindow::Action(QObject* sender) {
  ActionTag(sender == nullptr ? kOK : app::Tag(qobject_cast<QWidget*>(sender)));
}

void NPreferencesWindow::ActionTag(int tag) {
  switch (tag) {
    case kOK:
    case kOK2:
      ok();
      break;
    case kCancel:
      cancel();
      break;
    case kSelectAccount:
      select_account(ui_->iSIP->currentIndex());
      break;
    case kSelectProvider:
      SelectProvider(ui_->iOperator->currentIndex());
      break;
    case kRingTone:
      RingToneChosen();
      break;
    case kShowPassword:
    case kShowPassword2:
      ShowPassword();
      break;
    case kAddBlock1:
    case kAddBlock2:
      EditRowForBrowser(tag == kAddBlock1 ? 1 : 2);
      break;
    case kRemoveBlock1:
    case kRemoveBlock2:
      RemoveRowsForBrowser(tag == kRemoveBlock1 ? 1 : 2);
      break;
    case kAddAccount:
      AddSipWithAddress(QString());
      break;
    case kRemoveAccount:
      RemoveSelectedAccount();
      break;
    case kRestoreDefaults:
      RestoreAdvancedDefaults();
      break;
    default:
      break;
  }
}

bool NPreferencesWindow::ProtocolsAreTheSame() const {
  std::optional<int> reference;
  for (int row = iSipArray.rowCount() - 1; row >= 0; --row) {
    const QVariantMap& account = iSipArray.account(row);
    if (!account.value(QStringLiteral("active")).toBool() || !account.contains(QStringLiteral("protocol"))) continue;
    const int protocol = account.value(QStringLiteral("protocol")).toInt();
    if (reference && *reference != protocol) return false;
    reference = protocol;
  }
  return true;
}

int NPreferencesWindow::ProtocolType() const {
  for (int row = iSipArray.rowCount() - 1; row >= 0; --row) {
    const QVariantMap& account = iSipArray.account(row);
    if (account.value(QStringLiteral("active")).toBool()) return account.value(QStringLiteral("protocol")).toInt();
  }
  return services_.running_transport();
}

void NPreferencesWindow::CheckForEmptyEntries() {
  // Before the first showing the window holds no accounts of its own: the stored ones stay as they are.
  if (ui_ != nullptr) {
    const bool was_loading = std::exchange(loading_, true);
    iSipArray.removeEmptyAccounts();
    loading_ = was_loading;
    pending_.setValue(kSipArray, iSipArray.accounts());
  }
  for (QVariantList* list : {&block1, &block2}) {
    for (qsizetype i = list->size() - 1; i >= 0; --i) {
      if (list->at(i).toMap().value(QStringLiteral("user")).toString().isEmpty()) list->removeAt(i);
    }
  }
}

void NPreferencesWindow::store_block_lists() {
  services_.store.CheckTheBlockLists(pending_.boolean(QStringLiteral("block1Enabled")), block1);
  services_.defaults.set(list_key(1), block1);
  services_.defaults.set(list_key(2), block2);
  for (auto& removed : removed_rows_) removed.clear();
}

void NPreferencesWindow::store_passwords() {
  for (auto typed = passwords_.constBegin(); typed != passwords_.constEnd(); ++typed) {
    if (!typed.key().isValid()) continue;  // its account was dropped
    const int row = typed.key().row();
    const QVariantMap& account = iSipArray.account(row);
    const QVariant stored = NPasswordTransformer::reverseTransformedValue(
        services_.secrets.get(), account.value(QStringLiteral("address")).toString(),
        account.value(QStringLiteral("user")).toString(), typed.value());
    // A password the secret store could not take is not written anywhere else.
    if (stored.isValid()) iSipArray.setAccountValue(row, QStringLiteral("password"), stored);
  }
  passwords_.clear();
}

void NPreferencesWindow::ok() {
  setFocus();  // ends editing
  if (!ProtocolsAreTheSame()) {
    if (iSIPTLS == nullptr) {
      auto* sheet = new QMessageBox(QMessageBox::Question, window_text("TransportTitle"), window_text("TransportText"),
                                    QMessageBox::NoButton, this);  // the window's
      sheet->setTextFormat(Qt::PlainText);
      sheet->setWindowModality(Qt::WindowModal);
      for (const auto& [title, code] : {std::pair{"UDP", 0}, std::pair{"TLS", 2}, std::pair{"Cancel", -1}}) {
        QPushButton* button = sheet->addButton(QString::fromLatin1(title), QMessageBox::ActionRole);
        connect(button, &QPushButton::clicked, this, [this, code = code] { SIPTLSDidEnd(code); });
      }
      iSIPTLS = sheet;
    }
    iSIPTLS->show();
    return;
  }
  CheckForEmptyEntries();
  store_block_lists();
  services_.defaults.set(QStringLiteral("prefsSetTab"),
                         ui_->iTabView->currentWidget()->property("identifier").toString());
  store_passwords();
  remove_dropped_passwords();
  pending_.save();
  SaveAudioSettings();
  SaveUnbindedSettings();
  ReleaseVolumeView();
  engine::os_sound_default_ec(ui_->iDEC->isChecked() ? 1 : 0);
  hide();
  if (ProtocolType() == services_.running_transport()) {
    QTimer::singleShot(services_.rebuild_delay_ms, &services_.store, &NPreferences::MakeCopyOfServers);
  } else {
    RestartSelf();
  }
}

void NPreferencesWindow::SIPTLSDidEnd(int return_code) {
  if (iSIPTLS != nullptr) iSIPTLS->hide();
  if (return_code != 0 && return_code != 2) return;
  for (int row = 0; row < iSipArray.rowCount(); ++row) {
    const QVariantMap& account = iSipArray.account(row);
    if (account.value(QStringLiteral("active")).toBool() &&
        account.value(QStringLiteral("protocol")).toInt() != return_code) {
      iSipArray.setAccountValue(row, QStringLiteral("active"), false);
    }
  }
  if (return_code == services_.running_transport()) {
    Action(nullptr);
    return;
  }
  // The relaunch stores what OK stores: the edits the user confirmed must survive it.
  CheckForEmptyEntries();
  store_block_lists();
  store_passwords();
  remove_dropped_passwords();
  SaveAudioSettings();
  ReleaseVolumeView();
  hide();
  pending_.save();
  SaveUnbindedSettings();
  RestartSelf();
}

void NPreferencesWindow::RestartSelf() {
  if (services_.restart) services_.restart();
}

void NPreferencesWindow::cancel() {
  pending_.revert();
  passwords_.clear();
  removed_accounts_.clear();
  iSipArray.setAccounts(services_.defaults.array(kSipArray));
  restore_removed_rows();
  RestoreAudioSettings();
  ReleaseVolumeView();
  hide();
}

void NPreferencesWindow::ShowPassword() {
  const int row = selectedAccount();
  if (row < 0) return;
  platform::AuthorizationRequest request = services_.authorization;
  if (!request.ask_password) {
    request.ask_password = [this](const QString& prompt) -> std::optional<QString> {
      bool ok = false;
      QString text = QInputDialog::getText(this, window_text("AuthPrompt"), prompt, QLineEdit::Password, {}, &ok);
      return ok ? std::optional<QString>(text) : std::nullopt;
    };
  }
  if (!platform::IsUserAuthorized(request)) return;
  const ServerPtr server = NServer::ServerWithObject(iSipArray.account(row), services_.secrets);
  const QPersistentModelIndex typed(iSipArray.index(row));
  const QString password = passwords_.contains(typed) ? passwords_.value(typed) : server->EncodedPassword();
  const QString message = window_text("Password").arg(password);
  if (services_.show_alert) {
    services_.show_alert(message, server->SipFormat());
    return;
  }
  QMessageBox alert(QMessageBox::Information, QString(), message, QMessageBox::Ok, this);
  alert.setTextFormat(Qt::PlainText);
  alert.setInformativeText(server->SipFormat());
  alert.exec();
}

void NPreferencesWindow::DefineVMForServer(const NServer& server) {
  const ServerList servers = services_.store.Servers();
  int found = -1;
  for (int i = 0; i < servers.size(); ++i) {
    if (!servers.at(i)->isEqualTo(server)) continue;
    if (servers.at(i)->IsActive()) {
      found = i;
      break;
    }
    found = i;  // the last equal inactive one, unless an active one follows
  }
  showWindow();
  select_tab(kAccountsTab);
  if (found < 0) return;
  select_account(found);
  ui_->iVoiceMail->setFocus();
}

}  // namespace phone
