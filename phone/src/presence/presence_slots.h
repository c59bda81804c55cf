// The contacts the outgoing presence subscriptions watch, as the upkeep compares them.
#pragma once

#include <QString>
#include <QStringList>

namespace phone {

// "<sip:user@host>", the form of a subscribed contact.
QString watched_uri(const QString& user, const QString& host);
// The contacts of all occupied subscription slots, each as written inside its angle brackets.
QStringList subscribed_uris();

}  // namespace phone
