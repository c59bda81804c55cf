// The user-defaults controller of the windows: bound controls read and write through it, but nothing reaches the
// user defaults until save; revert drops the edits. Reads see the edits first, then the stored value or default.
//
// Main thread only. The controller keeps a reference to the user defaults, which must outlive it.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform {

class UserDefaults;

class PendingDefaults : public QObject {
  Q_OBJECT

 public:
  explicit PendingDefaults(UserDefaults& defaults, QObject* parent = nullptr);

  // The edited value, else the stored one, else the registered default.
  QVariant value(const QString& key) const;
  bool boolean(const QString& key) const;
  QVariantList array(const QString& key) const;
  // Holds the edit until save or revert; emits valueChanged when it differs from what was read before.
  void setValue(const QString& key, const QVariant& value);
  bool hasUnappliedChanges() const { return !edits_.isEmpty(); }

  // Writes every edit into the user defaults and forgets them; false when one could not be written (it is kept in
  // the user defaults' memory all the same).
  bool save();
  // Drops every edit; emits valueChanged for each key that had one.
  void revert();

  UserDefaults& defaults() const { return defaults_; }

 Q_SIGNALS:
  void valueChanged(const QString& key);

 private:
  UserDefaults& defaults_;
  QVariantMap edits_;
};

}  // namespace platform
