// Property-list values to JSON and back (data and dates tagged by a one-key object).
#pragma once

#include <QJsonValue>
#include <QVariant>

namespace platform {

QJsonValue to_json(const QVariant& value);
QVariant from_json(const QJsonValue& value);

}  // namespace platform
