// The contacts the outgoing presence subscriptions watch.
#include "presence/presence_slots.h"

#include "engine/calls/presence.h"

namespace phone {

namespace {

// The contact inside the angle brackets: after a refresh the slot's URI carries a tag behind them.
QString bracketed_uri(const char* remote_uri) {
  const QString uri = QString::fromUtf8(remote_uri);
  const qsizetype open = uri.indexOf(QLatin1Char('<'));
  const qsizetype close = uri.indexOf(QLatin1Char('>'), open + 1);
  return open >= 0 && close > open ? uri.mid(open, close - open + 1) : uri;
}

}  // namespace

QString watched_uri(const QString& user, const QString& host) { return QStringLiteral("<sip:%1@%2>").arg(user, host); }

QStringList subscribed_uris() {
  QStringList uris;
  for (int n = 0; n < engine::kPresenceSlots; ++n) {
    const std::optional<engine::jsubscription> slot = engine::jsubscription_find_subscription(n);
    if (!slot) break;
    uris.append(bracketed_uri(slot->remote_uri));
  }
  return uris;
}

}  // namespace phone
