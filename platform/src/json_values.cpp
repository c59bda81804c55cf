// Property-list values to JSON and back.
#include "json_values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>

namespace platform {
namespace {

// The key that marks base64 bytes. from_json() knows them only by this exact spelling, so
// documents already stored depend on it.
constexpr char kDataTag[] = "$data";
constexpr char kDateTag[] = "$date";

QJsonObject tagged(const char* tag, const QString& text) { return QJsonObject{{QString::fromLatin1(tag), text}}; }

}  // namespace

// Recurses through maps and lists, so bytes and dates are tagged at whatever depth they lie. The
// bytes 01 02 become {"$data": "AQI="}.
QJsonValue to_json(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QByteArray:
      return tagged(kDataTag, QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QDateTime:
      // Milliseconds are kept, and from_json() parses with the same format.
      return tagged(kDateTag, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QVariantMap: {
      QJsonObject object;
      const QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), to_json(it.value()));
      return object;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      QJsonArray array;
      // toList() turns a string list into a list of variants, so both types can share this branch.
      for (const QVariant& element : value.toList()) array.append(to_json(element));
      return array;
    }
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    case QMetaType::QString:
      return value.toString();
    default:
      // An invalid variant, or a type not listed above, becomes null, which from_json() reads back
      // as an invalid variant.
      return QJsonValue(QJsonValue::Null);
  }
}

QVariant from_json(const QJsonValue& value) {
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    // Only an object with exactly one key and a string value can be a tag: {"$date": 5}, or a tag
    // beside a second key, falls through and stays a map.
    if (object.size() == 1 && object.begin().value().isString()) {
      const QString text = object.begin().value().toString();
      if (object.begin().key() == QLatin1String(kDataTag)) return QByteArray::fromBase64(text.toLatin1());
      if (object.begin().key() == QLatin1String(kDateTag)) return QDateTime::fromString(text, Qt::ISODateWithMs);
    }
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), from_json(it.value()));
    return map;
  }
  if (value.isArray()) {
    QVariantList list;
    for (const auto& element : value.toArray()) list.append(from_json(element));
    return list;
  }
  if (value.isNull() || value.isUndefined()) return {};
  return value.toVariant();
}

}  // namespace platform
