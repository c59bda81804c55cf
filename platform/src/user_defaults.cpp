// The user defaults over one JSON document, written through QSaveFile so that a crash never leaves it torn.
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtDebug>

#include "json_values.h"
#include "platform/bundle.h"
#include "platform/number_text.h"

namespace platform {
namespace {

bool is_text(const QVariant& value) { return value.typeId() == QMetaType::QString; }

}  // namespace

// The result of this first read is dropped; writable_ is what later tells write() whether the
// document may be replaced.
UserDefaults::UserDefaults(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) { read(); }

QString UserDefaults::standard_path() {
  return settings_folder() + '/' + QString::fromLatin1(kBundleIdentifier) + QStringLiteral(".json");
}

QVariant UserDefaults::object(const QString& key) const {
  const auto stored = stored_.constFind(key);
  if (stored != stored_.constEnd()) return *stored;
  return registered_.value(key);
}

bool UserDefaults::has_stored(const QString& key) const { return stored_.contains(key); }

QString UserDefaults::string(const QString& key) const {
  const QVariant value = object(key);
  if (is_text(value)) return value.toString();
  // Tested before is_number(), which counts booleans too: toString() would give "true" rather than
  // "1".
  if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  if (is_number(value)) return value.toString();
  return {};
}

bool UserDefaults::boolean(const QString& key) const { return boolean_value(object(key)); }

// Numbers are true unless zero. Text counts by its first letter, as in "yes" or "True", and
// otherwise by its leading integer: "12px" gives 12 and is true, "0" and "off" are false.
bool UserDefaults::boolean_value(const QVariant& value) {
  if (is_number(value)) return value.toDouble() != 0.0;
  if (!is_text(value)) return false;
  const QString text = value.toString().trimmed();
  if (text.startsWith('Y', Qt::CaseInsensitive) || text.startsWith('T', Qt::CaseInsensitive)) return true;
  return leading_integer(text).value_or(0) != 0;
}

qint64 UserDefaults::integer(const QString& key) const {
  const QVariant value = object(key);
  if (is_number(value)) return value.toLongLong();
  // "42px" reads as 42; text without a leading number, or with one beyond 64 bits, reads as 0.
  if (is_text(value)) return leading_integer(value.toString()).value_or(0);
  return 0;
}

double UserDefaults::real(const QString& key) const {
  const QVariant value = object(key);
  if (is_number(value)) return value.toDouble();
  if (is_text(value)) return leading_real(value.toString()).value_or(0.0);
  return 0.0;
}

QVariantList UserDefaults::array(const QString& key) const {
  const QVariant value = object(key);
  return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionary(const QString& key) const {
  const QVariant value = object(key);
  return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// Each call rewrites the whole document. An invalid value drops the key, so that object() falls
// back to the registered default.
bool UserDefaults::set(const QString& key, const QVariant& value) {
  if (value.isValid()) {
    stored_.insert(key, value);
  } else {
    stored_.remove(key);
  }
  const bool written = write();
  // Emitted even when the write failed, since readers already get the new value from memory.
  Q_EMIT changed(key);
  return written;
}

bool UserDefaults::remove(const QString& key) { return set(key, QVariant()); }

// The whole set is replaced, not merged.
void UserDefaults::register_defaults(const QVariantMap& defaults) { registered_ = defaults; }

// Reads the document again only if its time or size differs from what was last seen. changed() is
// not emitted for values that a new read alters.
bool UserDefaults::synchronize() {
  const QFileInfo info(path_);
  if (info.exists() && info.lastModified() == seen_modified_ && info.size() == seen_size_) return true;
  // A negative size stands for no document seen; if there is still none, nothing needs reading.
  if (!info.exists() && seen_size_ < 0) return true;
  return read();
}

bool UserDefaults::write() {
  // Writing now would replace settings that were never loaded.
  if (!writable_) {
    qWarning().noquote() << "The settings are not written: the document in" << path_ << "could not be read";
    return false;
  }
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // The text goes to a temporary file, and only commit() puts it in place of the document, so a
  // failed write leaves the old one whole.
  QSaveFile file(path_);
  const QByteArray document = QJsonDocument(to_json(stored_).toObject()).toJson(QJsonDocument::Indented);
  if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() || !file.commit()) {
    qWarning().noquote() << "The settings cannot be written to" << path_ << ":" << file.errorString();
    return false;
  }
  // Remembered so that synchronize() does not take our own write for a foreign one.
  const QFileInfo info(path_);
  seen_modified_ = info.lastModified();
  seen_size_ = info.size();
  return true;
}

bool UserDefaults::read() {
  QFile file(path_);
  if (!file.exists()) {
    stored_.clear();
    seen_size_ = -1;
    writable_ = true;
    return true;
  }
  // Taken before reading: a change made meanwhile then shows as a difference at the next
  // synchronize().
  const QFileInfo info(path_);
  seen_modified_ = info.lastModified();
  seen_size_ = info.size();
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning().noquote() << "The settings cannot be read from" << path_ << ":" << file.errorString();
    writable_ = false;
    return false;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  file.close();
  // A bad document leaves stored_ as it was.
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return set_aside(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("no object"));
  stored_ = from_json(document.object()).toMap();
  writable_ = true;
  return true;
}

// The unreadable document is the user's only copy of the accounts: it is kept beside the fresh one.
bool UserDefaults::set_aside(const QString& reason) {
  const QString aside = path_ + QStringLiteral(".broken-") +
                        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
  // QFile::rename() does not overwrite an existing file, so an earlier broken copy is kept.
  writable_ = QFile::rename(path_, aside);
  if (!writable_) {
    qWarning().noquote() << "The settings in" << path_ << "are no JSON object (" << reason
                         << ") and cannot be moved aside: they are not written over";
    return false;
  }
  set_aside_path_ = aside;
  // The path is free now, so the next set() writes a fresh document there. The result is false all
  // the same, because no settings were read.
  seen_size_ = -1;
  qWarning().noquote() << "The settings in" << path_ << "are no JSON object (" << reason << "): kept as" << aside;
  return false;
}

}  // namespace platform
