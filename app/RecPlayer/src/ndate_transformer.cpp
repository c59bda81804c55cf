// Dates as the recordings table shows them.
#include "app/RecPlayer/value_transformers.h"

namespace recplayer {

QString NDateTransformer::transformedValue(const QDateTime& date) {
  if (!date.isValid()) {
    return {};
  }
  const QDateTime local = date.toLocalTime();
  // Qt's "hh" is the 24-hour hour unless the pattern has an AM/PM sign, so the 12-hour hour is made here.
  const int hour = local.time().hour() % 12 == 0 ? 12 : local.time().hour() % 12;
  return local.toString(QStringLiteral("dd.MM.yyyy ")) + QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) +
         local.toString(QStringLiteral(":mm"));
}

QString NDateTransformer::transformedValue(const QVariant& date) {
  return date.canConvert<QDateTime>() ? transformedValue(date.toDateTime()) : QString();
}

}  // namespace recplayer
