// The user defaults of the application's domain: registered defaults in memory over one JSON document.
//
// Every change is written at once, atomically (the document on disk is always the old or the new one). Keys this
// program does not know are kept as they were read. Property-list values map to JSON: data as {"$data": Base64},
// dates as {"$date": ISO 8601}, the rest as JSON values. A document that is no JSON object is moved aside to
// "<path>.broken-<time>" before anything is written, and a document that can be neither read nor moved is never
// written over. Main thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform {

class UserDefaults : public QObject {
  Q_OBJECT

 public:
  // Reads the document at `path` (missing or unreadable: no stored values); its folder is made on the first write.
  explicit UserDefaults(QString path, QObject* parent = nullptr);

  // Where the last document that was no JSON object was kept; empty when none was met.
  const QString& set_aside_path() const { return set_aside_path_; }

  // settings_folder()/<bundle identifier>.json
  static QString standard_path();

  // The stored value, else the registered default, else an invalid QVariant (nil).
  QVariant object(const QString& key) const;
  // Whether a value is stored under the key (registered defaults do not count).
  bool has_stored(const QString& key) const;

  // Typed reads as user defaults give them: a number or a numeric text for the numbers, YES/Y/T/true or a non-zero
  // number for booleans, a text or a number's text ("1" and "0" for booleans) for texts; anything else reads as "",
  // NO, 0 or 0.0.
  QString string(const QString& key) const;
  bool boolean(const QString& key) const;
  qint64 integer(const QString& key) const;
  double real(const QString& key) const;
  // A value read as boolean() reads it.
  static bool boolean_value(const QVariant& value);
  QVariantList array(const QString& key) const;
  QVariantMap dictionary(const QString& key) const;

  // Stores the value (an invalid value removes the key) and writes the document; false when it cannot be written
  // (the value is kept in memory all the same). Emits changed(key).
  bool set(const QString& key, const QVariant& value);
  bool remove(const QString& key);

  // Replaces the registered defaults by these (in memory only).
  void register_defaults(const QVariantMap& defaults);

  // Reads the document again when another writer changed it since it was last read or written here. False when a
  // changed document cannot be read.
  bool synchronize();

 Q_SIGNALS:
  void changed(const QString& key);

 private:
  bool write();
  bool read();
  bool set_aside(const QString& reason);
  QString path_;
  QString set_aside_path_;
  bool writable_ = true;  // false while the document on disk could be neither read nor moved aside
  QVariantMap stored_;
  QVariantMap registered_;
  QDateTime seen_modified_;
  qint64 seen_size_ = -1;
};

}  // namespace platform
