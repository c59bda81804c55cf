// Observer lists of QObject targets: a target is listed when it has a method of the notification's signature and is
// not listed yet, and is then connected to the sender's signal of that signature.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace phone {

// The connection of the sender's signal to the target's method of the same signature; none when the target has no
// such method. The signature must name a signal of the sender: debug builds stop on one that names none.
QMetaObject::Connection connect_target(QObject* sender, QObject* target, const char* signature);
// Lists and connects the target: false for a null target, one listed already or one without the method.
bool register_target(QObject* sender, QObject* target, const char* signature, QList<QPointer<QObject>>& targets);

}  // namespace phone
