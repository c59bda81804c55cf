// The user and host of a message's From and To as the presence and message handling reads them. Pure functions;
// the message stays the caller's.
#pragma once

#include <osipparser2/osip_message.h>

#include <QString>

namespace phone {

// A party's URI parts: null when the message, header, URI or part is missing.
struct Party {
  QString user;
  QString host;
  QString port;
  bool has_user() const { return !user.isNull(); }
  bool has_host() const { return !host.isNull(); }
  // "host:port", or the host alone when the URI names no port: the form of an account's `address`.
  QString address() const { return port.isEmpty() ? host : host + QLatin1Char(':') + port; }
};

Party from_party(const osip_message_t* message);
Party to_party(const osip_message_t* message);

}  // namespace phone
