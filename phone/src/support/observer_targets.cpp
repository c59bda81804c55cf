// Observer lists of QObject targets, each connected to the sender's signal of the notification.
#include "support/observer_targets.h"

#include <QMetaMethod>

namespace phone {

QMetaObject::Connection connect_target(QObject* sender, QObject* target, const char* signature) {
  const int signal = sender->metaObject()->indexOfSignal(signature);
#ifndef QT_NO_DEBUG
  // The text is the sender's own notification: one that names none is a slip, not a target to refuse.
  if (signal < 0) qFatal("%s names no signal of %s", signature, sender->metaObject()->className());
#endif
  if (!target) return {};
  const int receiver = target->metaObject()->indexOfMethod(signature);
  if (receiver < 0 || signal < 0) return {};
  return QObject::connect(sender, sender->metaObject()->method(signal), target, target->metaObject()->method(receiver));
}

bool register_target(QObject* sender, QObject* target, const char* signature, QList<QPointer<QObject>>& targets) {
  if (!target || targets.contains(target)) return false;
  if (!connect_target(sender, target, signature)) return false;
  targets.append(target);
  return true;
}

}  // namespace phone
