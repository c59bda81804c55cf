// The persons of a vCard file as the address-book host shows them to the action plug-ins: each person's TEL and X-SIP
// values in vCard order, read by libebook-contacts' EContact. The identifier of a person's phone value is
// "<UID>:<index>".
//
// Main thread only; the caller owns the list, and each person's tvx_person record lives as long as the person.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "plugins/host/tvx_plugin.h"

namespace plugin_host {

struct Person : tvx_person {
  QByteArray uid;
  QString name;
  std::vector<QByteArray> phones;

  Person();
  QByteArray identifier_at(size_t index) const;
};

// The persons of the file in their order; empty (with a line on stderr) when it cannot be read. A card without UID
// is given its position in the file as UID.
std::vector<Person> ReadVCardFile(const QString& path);

}  // namespace plugin_host
