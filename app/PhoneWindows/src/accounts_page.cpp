// The accounts page of the preferences window: the account list, the selected account's fields, the provider
// presets, the status marks and the transport rule. Texts of accounts are set as plain text (line edits and plain
// labels).
#include "app/PhoneWindows/accounts_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <algorithm>
#include <optional>

#include "app/PhoneWindows/phone_windows_tags.h"
#include "app/PhoneWindows/provider_presets.h"
#include "app/Widgets/named_image.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/nserver.h"
#include "phone/nsip.h"
#include "phone/password_transformer.h"
#include "platform/user_defaults.h"
#include "tagged_buttons.h"
#include "ui_AccountsPage.h"

namespace phone {

// Edits the account maps in iSipArray and passes their changes to the pending defaults under
// setting::kSipArray. Controls are tied to map keys by their accountKey property: selecting a row
// fills them through show_account, and a user's change goes back through edit_account. While
// loading_ is set, filling controls or replacing rows writes nothing back. Typed passwords and
// removed accounts are held apart from the maps until apply, while reset drops them and reads the
// list from the stored defaults.
AccountsPage::AccountsPage(const PreferencesServices& services, platform::PendingDefaults& pending, QWidget* parent)
    : QWidget(parent), services_(services), pending_(pending), ui_(std::make_unique<Ui::AccountsPage>()) {
  ui_->setupUi(this);
  ui_->iAccounts->setModel(&iSipArray);
  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(ui_->iAccounts->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AccountsPage::show_account);
  connect(&iSipArray, &SipArrayModel::edited, this, [this] {
    if (!loading_) pending_.setValue(setting::kSipArray, iSipArray.accounts());
  });
  // activated is sent for the user's choice only, so refilling iSIP in LoggingChangeNotification
  // does not change the selected account.
  connect(ui_->iSIP, &QComboBox::activated, this, [this] { ActionTag(AccountsPageTag::kSelectAccount); });
  // SelectProvider uses the pop-up's index as the index into ProviderPresets(), so the items must
  // keep that order.
  for (const ProviderPreset& preset : ProviderPresets()) ui_->iOperator->addItem(preset.name);
  connect(ui_->iOperator, &QComboBox::activated, this, [this] { ActionTag(AccountsPageTag::kSelectProvider); });
  connect_tagged_buttons(*this, *this, [this](int tag) { ActionTag(tag); });
  bind_account_controls(*this);
  // A typed password is kept in passwords_ by the row's index and does not enter the account's
  // map, so it never reaches the pending array from here.
  connect(ui_->iPassword, &QLineEdit::editingFinished, this, [this] {
    if (selectedAccount() >= 0) passwords_.insert(iSipArray.index(selectedAccount()), ui_->iPassword->text());
  });
  // The page's own edits come back here: only a reverted list replaces the rows (and the typed passwords' rows).
  connect(&pending_, &platform::PendingDefaults::valueChanged, this, [this](const QString& key) {
    if (key == setting::kSipArray && iSipArray.accounts() != pending_.array(setting::kSipArray))
      show_pending_accounts();
  });
}

AccountsPage::~AccountsPage() = default;

void AccountsPage::ActionTag(int tag) {
  switch (tag) {
    case AccountsPageTag::kSelectAccount:
      select_account(ui_->iSIP->currentIndex());
      break;
    case AccountsPageTag::kSelectProvider:
      SelectProvider(ui_->iOperator->currentIndex());
      break;
    case AccountsPageTag::kShowPassword:
      ShowPassword();
      break;
    case AccountsPageTag::kAddAccount:
      AddSipWithAddress(QString());
      break;
    case AccountsPageTag::kRemoveAccount:
      RemoveSelectedAccount();
      break;
    default:
      break;
  }
}

// Ties each control that has an accountKey to that key of the selected account. Needs the children
// made by setupUi and fills account_controls_, which show_account walks.
void AccountsPage::bind_account_controls(QWidget& page) {
  for (QWidget* control : page.findChildren<QWidget*>()) {
    const QString key = control->property("accountKey").toString();
    if (key.isEmpty()) continue;
    account_controls_.append(control);
    if (auto* field = qobject_cast<QLineEdit*>(control)) {
      connect(field, &QLineEdit::editingFinished, this, [this, key, field] {
        // Stored before SetDescriptionFor runs, because that reads user and address back from the
        // model.
        edit_account(key, NBlankTrimTransformer::reverseTransformedValue(field->text()));
        SetDescriptionFor(selectedAccount());  // controlTextDidEndEditing:
      });
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
      connect(box, &QCheckBox::toggled, this, [this, key](bool on) { edit_account(key, on); });
    } else if (auto* popup = qobject_cast<QComboBox*>(control)) {
      // Like toggled, this signal is also sent when show_account sets the control, which is why
      // edit_account checks loading_.
      connect(popup, &QComboBox::currentIndexChanged, this, [this, key](int index) { edit_account(key, index); });
    }
  }
}

void AccountsPage::load() {
  // The old value is put back instead of false, so a guarded method can call another one:
  // show_account inside show_pending_accounts leaves the guard set.
  const bool was_loading = std::exchange(loading_, true);
  iSipArray.setAccounts(pending_.array(setting::kSipArray));
  loading_ = was_loading;
  // Runs after the guard is lifted, so that aliases filled in here can reach the pending defaults.
  UpdateAliasInServers();
  const int stored = int(services_.defaults.integer(setting::kSelectedSip));
  // A stored row beyond the end, such as 4 in a list of 3, falls back to row 0.
  select_account(stored < iSipArray.rowCount() ? stored : 0);
  if (iSipArray.rowCount() == 0) AddSipWithAddress(QString());
}

void AccountsPage::show_pending_accounts() {
  const bool was_loading = std::exchange(loading_, true);
  // Read before the rows are replaced and selected again afterwards. If the new list is too short
  // for it, select_account does nothing.
  const int row = selectedAccount();
  iSipArray.setAccounts(pending_.array(setting::kSipArray));
  select_account(row);
  loading_ = was_loading;
}

// Empty accounts leave the list before any password is stored, and the shortened list goes to
// pending_ in the same step.
void AccountsPage::apply() {
  drop_empty_accounts();
  store_passwords();
  remove_dropped_passwords();
  // With no single selected row selectedAccount is -1, and 0 is stored.
  services_.defaults.set(setting::kSelectedSip, std::max(selectedAccount(), 0));
}

void AccountsPage::reset() {
  passwords_.clear();
  removed_accounts_.clear();
  iSipArray.setAccounts(services_.defaults.array(setting::kSipArray));
}

void AccountsPage::drop_empty_accounts() {
  const bool was_loading = std::exchange(loading_, true);
  iSipArray.removeEmptyAccounts();
  loading_ = was_loading;
  // Written explicitly, because the edited handler stays silent while loading_ is set.
  pending_.setValue(setting::kSipArray, iSipArray.accounts());
}

int AccountsPage::selectedAccount() const {
  const QModelIndexList rows = ui_->iAccounts->selectionModel()->selectedRows();
  // Several selected rows count as no selection, just like none: both give -1.
  return rows.size() == 1 ? rows.front().row() : -1;
}

// Moves the selection, and show_account follows through selectionChanged. That signal is not sent
// when the row was selected already, so callers that need fresh fields call show_account
// themselves. A row out of range leaves the selection alone.
void AccountsPage::select_account(int row) {
  if (row < 0 || row >= iSipArray.rowCount()) return;
  ui_->iAccounts->selectionModel()->select(iSipArray.index(row), QItemSelectionModel::ClearAndSelect);
  ui_->iAccounts->setCurrentIndex(iSipArray.index(row));
}

void AccountsPage::EditVoiceMail(int row) {
  select_account(row);
  ui_->iVoiceMail->setFocus();
}

void AccountsPage::show_account() {
  const int row = selectedAccount();
  // Without a row the empty map clears the page: fields become empty, boxes unchecked and pop-ups
  // go to index 0.
  const QVariantMap account = row >= 0 ? iSipArray.account(row) : QVariantMap();
  const bool was_loading = std::exchange(loading_, true);
  for (QWidget* control : account_controls_) {
    const QString key = control->property("accountKey").toString();
    if (auto* field = qobject_cast<QLineEdit*>(control)) field->setText(account.value(key).toString());
    if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(account.value(key).toBool());
    if (auto* popup = qobject_cast<QComboBox*>(control)) popup->setCurrentIndex(account.value(key).toInt());
  }
  ui_->iPassword->setText(passwords_.value(iSipArray.index(row)));
  // The pop-up can have fewer items than the list has rows until LoggingChangeNotification refills
  // it.
  if (row >= 0 && row < ui_->iSIP->count()) ui_->iSIP->setCurrentIndex(row);
  loading_ = was_loading;
}

void AccountsPage::edit_account(const QString& key, const QVariant& value) {
  if (loading_) return;
  iSipArray.setAccountValue(selectedAccount(), key, value);
  LoggingChangeNotification();
}

// Order is the flat list of codes and names that AudioPage reads from the account under the same
// two keys.
void AccountsPage::set_codec_order(bool video, const QVariantList& order) {
  (video ? iSaveVideoCodecOrder : iSaveAudioCodecOrder) = true;
  iSipArray.setAccountValue(selectedAccount(), video ? "videoCodecOrder" : "codecOrder", order);
}

// Gives an account without an alias one made of its user and address: "100" and "pbx" become
// "100@pbx". Once filled, the alias is no longer empty, so later changes of user or address leave
// it as it is.
void AccountsPage::SetDescriptionFor(int row) {
  if (row < 0 || row >= iSipArray.rowCount()) return;
  const QVariantMap& account = iSipArray.account(row);
  const QString user = account.value(QStringLiteral("user")).toString();
  const QString address = account.value(QStringLiteral("address")).toString();
  if (!account.value(QStringLiteral("alias")).toString().isEmpty() || user.isEmpty() || address.isEmpty()) return;
  iSipArray.setAccountValue(row, QStringLiteral("alias"), QStringLiteral("%1@%2").arg(user, address));
  if (row == selectedAccount()) show_account();
}

void AccountsPage::UpdateAliasInServers() {
  for (int row = 0; row < iSipArray.rowCount(); ++row) SetDescriptionFor(row);
}

// Rebuilds iSIP with one item per account in row order. ActionTag relies on this when it passes
// the item's index to select_account.
void AccountsPage::LoggingChangeNotification() {
  const bool was_loading = std::exchange(loading_, true);
  // Before its first filling the pop-up has no item: it then shows the selected account.
  const int current = ui_->iSIP->currentIndex() >= 0 ? ui_->iSIP->currentIndex() : selectedAccount();
  // clear() sets the index to -1, so it had to be read first.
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
  // An index that no longer exists goes to the first item: 2 with two items left becomes 0.
  ui_->iSIP->setCurrentIndex(current >= 0 && current < ui_->iSIP->count() ? current : 0);
  loading_ = was_loading;
}

// Adds an active account, selects it and puts the focus on its alias. An empty address leaves the
// key out of the map. load uses this so that the page does not start with an empty list.
void AccountsPage::AddSipWithAddress(const QString& address) {
  QVariantMap account{{"active", true},    {"rtpPort", "0"}, {"rtpVideoPort", "0"},
                      {"expired", "1800"}, {"codec", 0},     {"videoCodec", 0}};
  if (!address.isEmpty()) account.insert(QStringLiteral("address"), address);
  const int row = iSipArray.addAccount(account);
  select_account(row);
  LoggingChangeNotification();
  ui_->iAlias->setFocus();
}

void AccountsPage::RemoveSelectedAccount() {
  const int row = selectedAccount();
  if (row < 0) return;
  // Copied before the removal, after which the same row number would mean the next account.
  removed_accounts_.append(iSipArray.account(row));
  iSipArray.removeAccount(row);
  // The next account moves up into the row. Removing row 2 of three selects row 1; removing the
  // only account gives -1, which selects nothing, and show_account then clears the fields.
  select_account(std::min(row, iSipArray.rowCount() - 1));
  show_account();
  LoggingChangeNotification();
}

void AccountsPage::SelectProvider(int preset) {
  const int row = selectedAccount();
  if (row < 0 || preset < 0 || preset >= ProviderPresets().size()) return;
  // Goes through edit_account so that the status marks are refreshed too; show_account below then
  // brings the new address into its field.
  edit_account(QStringLiteral("address"), ProviderPresets().at(preset).registrar);
  SetDescriptionFor(row);
  show_account();
}

// Compares only active accounts that have a protocol stored. Protocols 1 and 1 beside an inactive
// 2 give true, 1 and 0 give false, and fewer than two such accounts give true.
bool AccountsPage::ProtocolsAreTheSame() const {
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

// The last active account in the list decides. Unlike in ProtocolsAreTheSame, a missing protocol
// counts as 0 here; with no active account the running transport is returned.
int AccountsPage::ProtocolType() const {
  for (int row = iSipArray.rowCount() - 1; row >= 0; --row) {
    const QVariantMap& account = iSipArray.account(row);
    if (account.value(QStringLiteral("active")).toBool()) return account.value(QStringLiteral("protocol")).toInt();
  }
  return services_.running_transport();
}

// Switches off active accounts of another protocol and leaves their protocol unchanged. For 1, an
// active account with 0 or with none stored is switched off.
void AccountsPage::KeepTransport(int protocol) {
  for (int row = 0; row < iSipArray.rowCount(); ++row) {
    const QVariantMap& account = iSipArray.account(row);
    if (account.value(QStringLiteral("active")).toBool() &&
        account.value(QStringLiteral("protocol")).toInt() != protocol) {
      iSipArray.setAccountValue(row, QStringLiteral("active"), false);
    }
  }
}

}  // namespace phone
