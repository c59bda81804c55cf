// The accounts page of the preferences window (AccountsPage.ui): the account list over `sipArray` (SipArrayModel),
// the selected account's fields, the provider presets, the status marks, the typed passwords and the stored one shown
// after the logged-in user authenticated. Controls of other pages that show a value of the selected account (an
// "accountKey" property) are bound here too. Apply drops the accounts without address and stores the typed
// passwords in the secret store (never in the settings file) and drops those of removed accounts; reset brings back
// the stored accounts.
//
// Main thread only. The page is the window's child; it keeps references to the services and the pending edits,
// which must outlive it. It owns the account list and the typed passwords.
#pragma once

#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QVariantMap>
#include <QWidget>
#include <memory>

#include "app/PhoneWindows/preferences_services.h"
#include "app/PhoneWindows/sip_array_model.h"
#include "platform/pending_defaults.h"

namespace Ui {
class AccountsPage;
}

namespace phone {

class AccountsPage : public QWidget {
  Q_OBJECT

 public:
  AccountsPage(const PreferencesServices& services, platform::PendingDefaults& pending, QWidget* parent);
  ~AccountsPage() override;

  // Shows the pending accounts and selects the stored selected one; with none, a new account.
  void load();
  // Drops the accounts without address, stores the typed passwords and drops those of removed accounts; the
  // selected account becomes the stored one.
  void apply();
  // After the pending edits were saved: the codec orders into the stored accounts.
  void store_codec_orders();
  // Drops the edits: the stored accounts come back.
  void reset();
  // Drops the accounts without address.
  void drop_empty_accounts();

  // Binds the page's controls with an "accountKey" to the selected account's values.
  void bind_account_controls(QWidget& page);
  // The codec-order sheet's order for the selected account, stored at apply.
  void set_codec_order(bool video, const QVariantList& order);

  // Status marks: "connected" for an active account among the SIP manager's logged-in ones, "disconnected" for
  // another active one, "empty" for an inactive one.
  void LoggingChangeNotification();
  // The active accounts use one transport.
  bool ProtocolsAreTheSame() const;
  // The transport of the last active account, else the running one.
  int ProtocolType() const;
  // The transport sheet's choice: the active accounts of another transport become inactive.
  void KeepTransport(int protocol);

  int selectedAccount() const;
  void select_account(int row);
  // Selects the account and focuses its voice-mail field.
  void EditVoiceMail(int row);
  SipArrayModel& accounts() { return iSipArray; }
  Ui::AccountsPage& layout() const { return *ui_; }

 private:
  void ActionTag(int tag);
  void show_pending_accounts();
  void show_account();
  void edit_account(const QString& key, const QVariant& value);
  void AddSipWithAddress(const QString& address);
  // Drops the selected account; its stored password goes at apply, reset brings the account back.
  void RemoveSelectedAccount();
  void remove_dropped_passwords();
  void store_passwords();
  // The provider pop-up's choice: its registrar host becomes the selected account's address.
  void SelectProvider(int preset);
  void SetDescriptionFor(int row);
  void UpdateAliasInServers();
  void ShowPassword();

  const PreferencesServices& services_;
  platform::PendingDefaults& pending_;
  std::unique_ptr<Ui::AccountsPage> ui_;
  SipArrayModel iSipArray;
  QList<QWidget*> account_controls_;
  bool loading_ = false;
  // Typed passwords by account row, stored at apply; the rows follow removals of the rows before them.
  QMap<QPersistentModelIndex, QString> passwords_;
  // Accounts removed since the last apply: their passwords leave the secret store at apply.
  QList<QVariantMap> removed_accounts_;
  bool iSaveAudioCodecOrder = false;
  bool iSaveVideoCodecOrder = false;
};

}  // namespace phone
