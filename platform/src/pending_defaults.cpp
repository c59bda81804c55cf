// Edits held in memory until the window's OK.
#include "platform/pending_defaults.h"

#include "platform/user_defaults.h"

namespace platform {

PendingDefaults::PendingDefaults(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {}

QVariant PendingDefaults::value(const QString& key) const {
  const auto edit = edits_.constFind(key);
  // An edit wins even when it holds an invalid variant; save() then removes the stored key.
  return edit != edits_.constEnd() ? *edit : defaults_.object(key);
}

bool PendingDefaults::boolean(const QString& key) const { return UserDefaults::boolean_value(value(key)); }

QVariantList PendingDefaults::array(const QString& key) const { return value(key).toList(); }

void PendingDefaults::setValue(const QString& key, const QVariant& value) {
  // Compared before the insert, because value() would return the new edit afterwards.
  const bool differs = this->value(key) != value;
  edits_.insert(key, value);
  if (differs) Q_EMIT valueChanged(key);
}

bool PendingDefaults::save() {
  bool written = true;
  // Emptied first, so listeners woken by set() read the defaults, not the edits.
  const QVariantMap edits = std::exchange(edits_, {});
  for (auto edit = edits.constBegin(); edit != edits.constEnd(); ++edit) {
    // set() stands left of &&, so a failure does not stop the later edits.
    written = defaults_.set(edit.key(), edit.value()) && written;
  }
  return written;
}

void PendingDefaults::revert() {
  const QStringList keys = edits_.keys();
  // Cleared before the signals, so that a listener reads the saved value.
  edits_.clear();
  for (const QString& key : keys) Q_EMIT valueChanged(key);
}

}  // namespace platform
