// NPreferences: the import of the previous settings format, `Prefs` with its `SIPs` accounts, passwords from the
// secret store.
#include "engine/calls/phone_globals.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/npreferences.h"
#include "phone/password_transformer.h"
#include "platform/secret_store.h"
#include "platform/user_defaults.h"

namespace phone {
namespace {

// Previous account keys and the account keys they become (`Enabled` and `SIP` are read apart).
const std::pair<const char*, const char*> kRenamedKeys[] = {
    {"Route", "address"}, {"UserId", "user"}, {"Codec", "codec"},  {"CallerId", "dispName"}, {"AuthName", "authName"},
    {"RTP", "rtpPort"},   {"STUN", "stun"},   {"PROXY", "oproxy"}, {"ExpTime", "expired"},   {"Prefix", "prefix"}};

QVariantMap renamed(const QVariantMap& previous) {
  QVariantMap account;
  for (const auto& [old_key, new_key] : kRenamedKeys) {
    if (previous.contains(old_key)) account.insert(new_key, previous.value(old_key));
  }
  if (account.value("codec").toInt() == engine::CODEC_G729) account.insert("codec", 0);
  return account;
}

// An empty server or account name would match any item, and so another account's password.
QVariant imported_password(const platform::SecretStore* secrets, const QVariantMap& account) {
  const QString address = account.value("address").toString();
  const QString user = account.value("user").toString();
  if (!secrets || address.isEmpty() || user.isEmpty()) return {};
  const std::optional<QByteArray> bytes = secrets->previous_password(address, user);
  if (!bytes) return {};
  return NPasswordTransformer::reverseTransformedValue(secrets, address, user, QString::fromUtf8(*bytes));
}

}  // namespace

void NPreferences::ImportFromPreviousVersion() {
  if (defaults_.boolean(setting::kNewPrefsFormat)) return;
  const QVariantMap prefs = defaults_.dictionary(setting::kPrefs);
  QVariantList accounts;
  QVariant local_port;
  for (const QVariant& entry : prefs.value("SIPs").toList()) {
    const QVariantMap previous = entry.toMap();
    QVariantMap account = renamed(previous);
    const QVariant password = imported_password(secrets_.get(), account);
    if (password.isValid()) account.insert("password", password);
    if (!account.contains("prefix") && prefs.contains("OutPrefix")) account.insert("prefix", prefs.value("OutPrefix"));
    const bool enabled = previous.value("Enabled").toString() == QLatin1String("Y");
    if (enabled) local_port = previous.value("SIP");
    account.insert("active", enabled);
    accounts.append(account);
  }
  defaults_.set(setting::kAbConvStr, prefs.value("ABConvStr"));
  defaults_.set(setting::kAbConv, prefs.value("ABConv"));
  defaults_.set(setting::kDtmf, prefs.value("DTMFtype"));
  defaults_.set(setting::kSipPort, local_port);
  // Settings of the intermediate format already hold their accounts here.
  if (!defaults_.has_stored(setting::kSipArray)) defaults_.set(setting::kSipArray, accounts);
  defaults_.set(setting::kNewPrefsFormat, true);
  defaults_.remove(setting::kNewFormat);
}

}  // namespace phone
