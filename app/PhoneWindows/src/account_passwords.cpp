// The passwords of the accounts page: typed ones stored in the secret store at apply, those of removed accounts
// dropped from it, and the stored one shown to the authenticated user.
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "app/PhoneWindows/accounts_page.h"
#include "phone/nserver.h"
#include "phone/password_transformer.h"
#include "platform/secret_store.h"
#include "window_texts.h"

namespace phone {

void AccountsPage::store_passwords() {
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

void AccountsPage::remove_dropped_passwords() {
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

void AccountsPage::ShowPassword() {
  const int row = selectedAccount();
  if (row < 0) return;
  platform::AuthorizationRequest request = services_.authorization;
  if (!request.ask_password) {
    request.ask_password = [this](const QString& prompt) -> std::optional<QString> {
      bool ok = false;
      QString text = QInputDialog::getText(this, platform::TextFor(PhoneWindowTexts(), "AuthPrompt"), prompt,
                                           QLineEdit::Password, {}, &ok);
      return ok ? std::optional<QString>(text) : std::nullopt;
    };
  }
  if (!platform::IsUserAuthorized(request)) return;
  const ServerPtr server = NServer::ServerWithObject(iSipArray.account(row), services_.secrets);
  const QPersistentModelIndex typed(iSipArray.index(row));
  const QString password = passwords_.contains(typed) ? passwords_.value(typed) : server->EncodedPassword();
  const QString message = platform::TextFor(PhoneWindowTexts(), "Password").arg(password);
  if (services_.show_alert) {
    services_.show_alert(message, server->SipFormat());
    return;
  }
  QMessageBox alert(QMessageBox::Information, QString(), message, QMessageBox::Ok, this);
  alert.setTextFormat(Qt::PlainText);
  alert.setInformativeText(server->SipFormat());
  alert.exec();
}

}  // namespace phone
