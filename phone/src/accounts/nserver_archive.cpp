// NServer: the archived form of an account, a versioned CBOR map with the values in key order.
#include <QCborArray>
#include <QCborMap>

#include "phone/nserver.h"

namespace phone {
namespace {

const QString kVersionKey = QStringLiteral("version");
const QString kValuesKey = QStringLiteral("values");

}  // namespace

QCborValue NServer::encode() const {
  QCborArray values;
  for (const QVariant& value : values_) {
    // Unset values are written as undefined to keep their place, since `decode` finds a value by
    // position alone.
    values.append(value.isValid() ? QCborValue::fromVariant(value) : QCborValue(QCborValue::Undefined));
  }
  return QCborMap{{kVersionKey, kArchiveVersion}, {kValuesKey, values}};
}

ServerPtr NServer::decode(const QCborValue& archived, std::shared_ptr<const platform::SecretStore> secrets) {
  const QCborMap map = archived.toMap();
  // Input that is no map, or has another version, ends as an empty array, so the one size check
  // below refuses it along with arrays of the wrong length.
  const QCborArray values =
      map.value(kVersionKey).toInteger() == kArchiveVersion ? map.value(kValuesKey).toArray() : QCborArray();
  if (values.size() != kKeyCount) return nullptr;
  ServerPtr server(new NServer(Bare{}, std::move(secrets)));
  for (int i = 0; i < kKeyCount; ++i) {
    // Skipping undefined entries leaves them unset, as they were when archived.
    if (!values[i].isUndefined()) server->setValue(values[i].toVariant(), Keys()[i]);
  }
  return server;
}

}  // namespace phone
