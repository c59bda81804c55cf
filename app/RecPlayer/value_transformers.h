// The texts the recordings table shows for a file's size and creation date. Pure functions, any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace recplayer {

// A byte count as "<n> B", "<n> KB", "<n> MB" or "<n> GB", each unit from 1,025 of the one below, rounded down.
// Counted in 64 bits, so that files of 2 GiB and more show in G.
struct NSizeTransformer {
  // A null text for a value that is not a number.
  static QString transformedValue(const QVariant& bytes);
  static QString transformedValue(qint64 bytes);
};

// A date as "dd.MM.yyyy hh:mm" in local time, the hour on the 12-hour clock (01 to 12) without an AM or PM sign.
struct NDateTransformer {
  // A null text for a value that is not a valid date.
  static QString transformedValue(const QVariant& date);
  static QString transformedValue(const QDateTime& date);
};

}  // namespace recplayer
