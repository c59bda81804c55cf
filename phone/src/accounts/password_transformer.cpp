// NPasswordTransformer and NBlankTrimTransformer: the password and blank-trim transformers.
#include "phone/password_transformer.h"

#include "platform/secret_store.h"

namespace phone {

QVariant NPasswordTransformer::transformedValue(const platform::SecretStore* secrets, const QString& address,
                                                const QString& user, const QVariant& stored) {
  if (!stored.isValid()) return {};
  if (stored.typeId() != QMetaType::QByteArray || stored.toByteArray().isEmpty() || !secrets) return QString();
  // Blanks are trimmed on reading only; the reverse direction hands the text to the store as
  // typed.
  return secrets->password(address, user).value_or(QString()).trimmed();
}

QVariant NPasswordTransformer::reverseTransformedValue(const platform::SecretStore* secrets, const QString& address,
                                                       const QString& user, const QVariant& text) {
  if (!text.isValid()) return {};
  // Returns before the store is reached, so an emptied password leaves the store's item as it is.
  // The empty data alone makes the forward direction answer "".
  if (text.typeId() != QMetaType::QString || text.toString().isEmpty()) return QByteArray();
  // The marker is given out only after the store accepted the password, so a failed write cannot
  // leave an account pointing at an item that was not written.
  if (!secrets || !secrets->store_password(address, user, text.toString())) return {};
  return kPasswordInSecretStore;
}

QVariant NBlankTrimTransformer::transformedValue(const QVariant& text) {
  if (text.typeId() != QMetaType::QString) return text;
  return text.toString().trimmed();
}

QVariant NBlankTrimTransformer::reverseTransformedValue(const QVariant& text) { return transformedValue(text); }

}  // namespace phone
