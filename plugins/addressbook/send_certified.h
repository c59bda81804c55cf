// The address-book plug-in's hand-over of a number to the program: the owner of the program's bus name is found,
// the program started when there is none, and AddressBookEvent sent to that owner, which dials at once.
//
// Main thread of the host only; blocks the caller (running its event loop) for at most about 10 s after a start.
#pragma once

#include <QByteArray>
#include <QString>

struct tvx_host;

namespace addressbook {

// The program's bound on the number, its terminating zero byte included.
inline constexpr int kNumberBound = 256;

// The process id of the owner of the bus name "com.qelm.<name>" (names compare case-sensitively); 0 when the name
// has no owner or its process id cannot be read.
unsigned GetPIDOf(const QString& name);

// Sends the number and its zero byte as AddressBookEvent to the owner's unique name, asking no reply. Without an owner
// the program is started: from LastStartPath of "com.qelm.Tavrinolex", else of "com.qelm.tavrinolex", falling back to
// the install folder; without any LastStartPath only from the install folder. Then it waits up to 10 s for the name.
// When a path was known but nothing could be started, RemoveSelf runs. True when the event was sent.
bool SendCertifiedCmdEvent(const QByteArray& number, const tvx_host& host);

}  // namespace addressbook
