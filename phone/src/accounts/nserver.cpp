// NServer: the 34 keys, the init values, key-value access, equality and the derived texts.
#include "phone/nserver.h"

#include <QtDebug>

#include "phone/password_transformer.h"
#include "platform/number_text.h"

namespace phone {
namespace {

// The position of a key is its index into `values_` and its place in the archive's value array.
// Swapping two keys would make archives of the same version load values under the wrong keys, and
// a different count makes `decode` refuse them.
const std::array<QString, NServer::kKeyCount> kKeys = {"active",
                                                       "address",
                                                       "user",
                                                       "password",
                                                       "dispName",
                                                       "authName",
                                                       "prefix",
                                                       "codec",
                                                       "rtpPort",
                                                       "rtpVideoPort",
                                                       "stun",
                                                       "expired",
                                                       "oproxy",
                                                       "protocol",
                                                       "voiceMailNumber",
                                                       "status",
                                                       "regId",
                                                       "dns",
                                                       "registrar",
                                                       "serviceRoute",
                                                       "dnsRoute",
                                                       "decAddrArray",
                                                       "registerCount",
                                                       "alias",
                                                       "pContact",
                                                       "publishSent",
                                                       "reregister",
                                                       "videoCodec",
                                                       "videoFormat",
                                                       "updateSessionIdOld",
                                                       "updateSessionIdNew",
                                                       "videoConnectionType",
                                                       "codecOrder",
                                                       "videoCodecOrder"};

int key_index(const QString& key) {
  for (int i = 0; i < NServer::kKeyCount; ++i) {
    if (kKeys[i] == key) return i;
  }
  return -1;
}

// The registration state a rebuilt account takes over from the live one.
const char* const kSipStateKeys[] = {"status",   "regId",    "dns",         "registrar",   "serviceRoute",
                                     "dnsRoute", "pContact", "publishSent", "decAddrArray"};
// The values that do not touch the registration, in the order they are compared.
const char* const kSideKeys[] = {"prefix", "codec",      "codecOrder",  "videoCodecOrder", "rtpPort",
                                 "alias",  "videoCodec", "videoFormat", "voiceMailNumber"};

}  // namespace

// Leaves the values unset; `decode` builds on this so that a value archived as unset does not come
// back as an initial value.
NServer::NServer(Bare, std::shared_ptr<const platform::SecretStore> secrets) : secrets_(std::move(secrets)) {}

// The keys of `kSideKeys` are all set here, so two new accounts compare as the same in
// `SideValuesAreTheSameAs`, which takes an unset value for a difference. `active`, `status` and
// `regId` stay unset, so a new account is neither active nor logged in.
NServer::NServer(std::shared_ptr<const platform::SecretStore> secrets) : NServer(Bare{}, std::move(secrets)) {
  for (const char* key : {"prefix", "rtpPort", "rtpVideoPort", "stun", "oproxy", "voiceMailNumber", "alias"}) {
    setValue(QString(), key);
  }
  for (const char* key : {"codec", "videoCodec", "videoFormat", "protocol", "updateSessionIdOld", "updateSessionIdNew",
                          "registerCount"}) {
    setValue(0, key);
  }
  setValue(false, "reregister");
  setValue(2, "videoConnectionType");
  // An empty order makes `getCodecOrder` and `getVideoCodecOrder` fall back to the engine's
  // default order.
  setValue(QVariantList(), "codecOrder");
  setValue(QVariantList(), "videoCodecOrder");
}

ServerPtr NServer::ServerWithObject(const QVariantMap& stored, std::shared_ptr<const platform::SecretStore> secrets) {
  auto server = std::make_shared<NServer>(std::move(secrets));
  // Stored values replace the initial ones, and keys absent from the dictionary keep theirs. A key
  // outside `kKeys` is logged by `setValue` and dropped.
  for (auto it = stored.begin(); it != stored.end(); ++it) server->setValue(it.value(), it.key());
  return server;
}

const std::array<QString, NServer::kKeyCount>& NServer::Keys() { return kKeys; }

QString NServer::UserFromSIP(const char* sip) {
  if (!sip) return QString();
  QString text = QString::fromUtf8(sip);
  const qsizetype at = text.indexOf('@');
  if (at < 0) return text;
  const qsizetype colon = text.indexOf(':');
  if (colon < 0 || at < colon) return text.left(at);
  return text.mid(colon + 1, at - colon - 1);
}

QVariant NServer::valueForKey(const QString& key) const {
  const int index = key_index(key);
  if (index < 0) {
    qWarning().noquote() << "NServer: valueForKey:" << key;
    return QStringLiteral("?");
  }
  return values_[index];
}

void NServer::setValue(const QVariant& value, const QString& key) {
  const int index = key_index(key);
  if (index < 0) {
    qWarning().noquote() << QStringLiteral("Tring to set '%1' for undefined key: %2").arg(value.toString(), key);
    return;
  }
  values_[index] = value;
  // The cached password was looked up with these three values. The cache is dropped even when the
  // new `password` data equals the old, because the marker is the same for every password in the
  // secret store.
  if (key == QLatin1String("address") || key == QLatin1String("user") || key == QLatin1String("password")) {
    plain_password_.reset();
  }
}

QString NServer::text(const QString& key) const { return valueForKey(key).toString(); }

qint64 NServer::number(const QString& key) const {
  const QVariant value = valueForKey(key);
  // A value may be held as a number or as text, so text is parsed. Unset or unreadable values end
  // as 0, and callers that must tell unset from 0 have to check `valueForKey` themselves.
  if (platform::is_number(value)) return value.toLongLong();
  return platform::leading_integer(value.toString()).value_or(0);
}

QVariantList NServer::list(const QString& key) const { return valueForKey(key).toList(); }

void NServer::CopySIPStates(const NServer& other) {
  // Unset values are copied too, so a state the other account lacks is cleared here. No key in
  // this list touches the cached password.
  for (const char* key : kSipStateKeys) setValue(other.valueForKey(key), key);
}

bool NServer::SideValuesAreTheSameAs(const NServer& other) const {
  for (const char* key : kSideKeys) {
    const QVariant mine = valueForKey(key);
    // A value unset on this side counts as a difference even when the other side lacks it too.
    if (!mine.isValid() || mine != other.valueForKey(key)) return false;
  }
  return true;
}

bool NServer::IsActive() const { return valueForKey("active").toBool(); }

QString NServer::SipFormat() const {
  // Drops the port: "example.org:5060" gives "example.org". `identifier` keeps it, so two accounts
  // differing only in the port are different accounts with the same SIP form.
  const QString host = text("address").section(':', 0, 0);
  const QString name = text("dispName");
  if (!name.isEmpty()) return QStringLiteral("%1<sip:%2@%3>").arg(name, text("user"), host);
  return QStringLiteral("sip:%1@%2").arg(text("user"), host);
}

QString NServer::identifier() const { return QStringLiteral("%1@%2").arg(text("user"), text("address")); }

bool NServer::isEqualTo(const NServer& other) const {
  // The identifiers are compared first, so the password lookup, which can block on the secret
  // store, is skipped for accounts that differ anyway. The looked-up passwords are compared rather
  // than the stored data, since the marker says nothing about the password behind it.
  return identifier() == other.identifier() && EncodedPassword() == other.EncodedPassword();
}

bool NServer::isEqualTo(const QVariant& other) const {
  if (other.typeId() == QMetaType::QVariantMap) return equals_stored(other.toMap());
  return equals_text(other.toString());
}

bool NServer::equals_stored(const QVariantMap& stored) const {
  const QVariant address = valueForKey("address");
  const QVariant user = valueForKey("user");
  const QVariant password = valueForKey("password");
  // Without these type checks an account with an unset address or user would equal a dictionary
  // lacking the same key, as two invalid variants compare equal. The password data is compared as
  // stored, without asking the secret store.
  if (address.typeId() != QMetaType::QString || user.typeId() != QMetaType::QString ||
      password.typeId() != QMetaType::QByteArray) {
    return false;
  }
  const QVariant stored_password = stored.value("password");
  return stored.value("address") == address && stored.value("user") == user &&
         stored_password.typeId() == QMetaType::QByteArray && stored_password.toByteArray() == password.toByteArray();
}

bool NServer::equals_text(const QString& text_form) const {
  const QString address = text("address");
  return text_form == address || text_form == identifier() ||
         valueForKey("decAddrArray").toStringList().contains(text_form);
}

QString NServer::EncodedPassword() const {
  // The lookup runs on the first call and again only after `setValue` changed one of its inputs.
  // An empty result is kept as well, so an account without a password does not ask the store each
  // time.
  if (!plain_password_) {
    plain_password_ =
        NPasswordTransformer::transformedValue(secrets_.get(), text("address"), text("user"), valueForKey("password"))
            .toString();
  }
  return *plain_password_;
}

bool NServer::IsLogged() const {
  const QVariant reg_id = valueForKey("regId");
  const QVariant status = valueForKey("status");
  // `number` turns an unset `regId` into 0, which would pass the range test, hence the separate
  // validity check.
  return reg_id.isValid() && number("regId") >= 0 && status.isValid() && number("status") == 1;
}

bool NServer::IsLocal() const { return IsLogged() && number("regId") == kLocalRegId; }

QString NServer::description() const {
  const auto joined = [this](const char* key) { return valueForKey(key).toStringList().join(QStringLiteral(", ")); };
  // Each `arg` call fills the lowest marker left, so the calls must stay in the order of the
  // numbers in the text.
  return QStringLiteral("%1 (%2) - R:%3 - S:%4 : %5 - RC: %6 - (%7) VC: %8 - (%9)")
      .arg(identifier())
      .arg(number("active"))
      .arg(number("regId"))
      .arg(number("status"))
      .arg(text("prefix"))
      .arg(number("codec"))
      .arg(joined("codecOrder"))
      .arg(number("videoCodec"))
      .arg(joined("videoCodecOrder"));
}

// The copy has its own values and takes over the cached password, but shares the secret store.
ServerPtr NServer::copy() const { return std::make_shared<NServer>(*this); }

}  // namespace phone
